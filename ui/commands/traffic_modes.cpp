/*
 * Moves the product of streams per file and files at once into one of three bands: at most 4
 * (red), 5 to 8 (yellow), above 8 (green). Each preset changes one value at a time and rechecks
 * the product.
 */
#include "ui/commands/traffic_modes.h"

namespace qv {
namespace {
int P(const TTrafficValues& v) { return v.ThreadPerFile * v.MaxDownloadFiles; }
}  // namespace

TTrafficValues TrafficGreen(TTrafficValues v) {
  if (P(v) > 8) return v;
  // E.g. (1, 1): streams 2, files 3, product 6, so streams become 3 and the product 9.
  if (v.ThreadPerFile == 1) v.ThreadPerFile = 2;
  if (v.MaxDownloadFiles <= 2) v.MaxDownloadFiles = 3;
  if (P(v) <= 8) v.ThreadPerFile = 3;
  return v;
}

TTrafficValues TrafficRed(TTrafficValues v) {
  if (P(v) <= 4) return v;
  // E.g. (4, 4): streams 2 gives 8, still above 4, so streams 1 and the product 4.
  if (v.ThreadPerFile > 2) v.ThreadPerFile = 2;
  if (P(v) > 4) {
    v.ThreadPerFile = 1;
    if (v.MaxDownloadFiles > 4) v.MaxDownloadFiles = 3;
  }
  return v;
}

TTrafficValues TrafficYellow(TTrafficValues v) {
  if (P(v) > 8) {
    if (v.ThreadPerFile > 3) v.ThreadPerFile = 3;
    if (P(v) > 8) v.ThreadPerFile = 2;
    if (P(v) > 8) v.MaxDownloadFiles = 4;
  } else if (P(v) <= 4) {
    // E.g. (1, 1): streams 2, files 2 (product 4), then files 3 (product 6).
    if (v.ThreadPerFile == 1) v.ThreadPerFile = 2;
    if (P(v) <= 4) {
      if (v.MaxDownloadFiles == 1) v.MaxDownloadFiles = 2;
      if (P(v) <= 4) v.MaxDownloadFiles += 1;
    }
  }
  return v;
}

int TrafficImage(TTrafficValues v) {
  if (P(v) <= 4) return 31;
  if (P(v) > 8) return 33;
  return 32;
}

}  // namespace qv
