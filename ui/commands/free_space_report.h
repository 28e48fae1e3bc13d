// The free-space report: for every local volume its free space beside the size of the queued files
// that will be written to it (waiting items, and all items that hold no partial file yet).
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QTreeWidget;

namespace qv {

class TFileData;

// One volume: a mounted filesystem, named by its mount point.
struct TVolumeData {
  std::string Volume;
  std::uint64_t Device = 0;  // the filesystem's device number; items are grouped by it
  std::int64_t FreeBytes = 0;
  std::int64_t TotalBytes = 0;
  int WaitFiles = 0;
  std::int64_t WaitSize = 0;
  int TotalFiles = 0;
  std::int64_t TotalSize = 0;
  void AddItem(const TFileData& item);
};

// The local volumes from a mount table (the text of /proc/self/mounts): real block devices only,
// without removable and optical media, one row per filesystem.
std::vector<TVolumeData> VolumesFromMounts(const std::string& mountsText);
// Adds an item that waits or is paused and has no partial file yet to the row of its folder's
// filesystem (a new row when none holds it yet). An item whose size is unknown counts with size 0.
void AddReportItem(std::vector<TVolumeData>& volumes, const TFileData& item);
// The state image: 2 when the counted size exceeds the free space, else 0.
int VolumeStateImage(const TVolumeData& volume, bool extended);

class TFreeSpaceReport : public QDialog {
 public:
  explicit TFreeSpaceReport(QWidget* parent = nullptr);

  void FillVolumes();
  void AddItem(const TFileData& item);
  // Shows the rows modally.
  void ShowReport();
  const std::vector<TVolumeData>& Volumes() const { return volumes_; }
  QTreeWidget* Tree() const { return tree_; }
  QCheckBox* ExtendedCheck() const { return extendedCheck_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Fill();
  void ApplyExtended();

  std::vector<TVolumeData> volumes_;
  QTreeWidget* tree_ = nullptr;
  QCheckBox* extendedCheck_ = nullptr;
  QPushButton* closeBtn_ = nullptr;
};

}  // namespace qv
