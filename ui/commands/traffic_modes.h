// The three traffic presets (Low, Average, High) over the streams per file and the number of premium
// downloads at once, and the toolbar image that shows the current band.
#pragma once

namespace qv {

struct TTrafficValues {
  int ThreadPerFile = 1;
  int MaxDownloadFiles = 1;
  bool operator==(const TTrafficValues&) const = default;
};

// Each returns the values after the preset; values already inside the preset's band come back as
// they were (the command then saves nothing).
TTrafficValues TrafficRed(TTrafficValues v);
TTrafficValues TrafficYellow(TTrafficValues v);
TTrafficValues TrafficGreen(TTrafficValues v);

// Image 31 (red) when the product is at most 4, 33 (green) above 8, else 32 (yellow).
int TrafficImage(TTrafficValues v);

}  // namespace qv
