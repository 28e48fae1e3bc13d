/*
 * Builds the free-space report. The mount table gives one row per local filesystem with its free
 * space, and each queued item is then added to the row of the filesystem its folder lies on. The
 * dialog shows the rows with a warning icon where the counted size exceeds the free space. Callers
 * run FillVolumes first, then AddItem for each item, then ShowReport, which rebuilds the tree from
 * volumes_. The tree's rows follow volumes_ by index, and ApplyExtended relies on this when it
 * sets the icons.
 */
#include "ui/commands/free_space_report.h"

#include <QLabel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include "engine/core/byte_count.h"
#include "engine/download/file_data.h"
#include "engine/core/texts.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// "\040" and the like in the mount table.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Decodes three-digit octal escapes: "\040" gives 4 * 8 = 32, a space. A backslash without
    // three octal digits after it is kept as it stands.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3; ++k) {
        const char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        v = v * 8 + (c - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool IsRemovable(const std::string& device) {
  // /dev/sdb1 -> /sys/class/block/sdb1/../removable (the disk's flag).
  const std::string name = std::filesystem::path(device).filename().string();
  std::error_code ec;
  // canonical follows the /sys/class/block link into the device tree, where a partition's folder
  // lies inside its disk's folder. The upward walk reads the first "removable" file it finds, so a
  // partition gets its disk's flag. An unknown name, or no flag anywhere, counts as not removable.
  auto block = std::filesystem::canonical("/sys/class/block/" + name, ec);
  if (ec) return false;
  for (auto dir = block; !dir.empty() && dir != dir.parent_path(); dir = dir.parent_path()) {
    std::ifstream in(dir / "removable");
    int flag = 0;
    if (in >> flag) return flag != 0;
  }
  return false;
}

bool Query(const std::string& path, TVolumeData& row) {
  struct statvfs vfs {};
  struct stat st {};
  // Both calls must succeed, and on failure the row is left unchanged. Free space is f_bavail, the
  // blocks open to unprivileged users, times the fragment size.
  if (::statvfs(path.c_str(), &vfs) != 0 || ::stat(path.c_str(), &st) != 0) return false;
  row.FreeBytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  row.TotalBytes = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  row.Device = st.st_dev;
  return true;
}

// The nearest existing folder at or above the path.
std::string ExistingFolder(std::string path) {
  std::error_code ec;
  std::filesystem::path p(path);
  // The walk stops at the root, whose parent is itself. A relative path that runs out becomes
  // empty and yields "/".
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return p.empty() ? std::string("/") : p.string();
}

// The mount point that holds a folder: walks up while the device stays the same.
std::string MountPointOf(const std::string& folder, std::uint64_t device) {
  std::filesystem::path p = std::filesystem::absolute(folder);
  // Example: for /mnt/data/dl on the filesystem mounted at /mnt/data, /mnt/data has the same
  // device and /mnt does not, so the result is /mnt/data. A failing stat also stops the walk.
  while (p.has_parent_path() && p != p.parent_path()) {
    struct stat st {};
    if (::stat(p.parent_path().c_str(), &st) != 0 || st.st_dev != device) break;
    p = p.parent_path();
  }
  return p.string();
}


}  // namespace

void TVolumeData::AddItem(const TFileData& item) {
  // A size of zero or less falls back to the size text. Every item counts in the totals but only
  // waiting ones in the wait columns, so a paused item raises TotalSize alone.
  std::int64_t size = item.FileSize > 0 ? item.FileSize : 0;
  if (size == 0) {
    try {
      size = ParseByteCount(item.SizeText);
    } catch (const std::exception&) {
      size = 0;  // the service did not tell the size ("?")
    }
  }
  ++TotalFiles;
  TotalSize += size;
  if (item.State == fsWaiting) {
    ++WaitFiles;
    WaitSize += size;
  }
}

std::vector<TVolumeData> VolumesFromMounts(const std::string& mountsText) {
  std::vector<TVolumeData> volumes;
  std::istringstream in(mountsText);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    if (device.rfind("/dev/", 0) != 0) continue;  // proc, tmpfs, overlays and the like
    if (type == "iso9660" || type == "udf" || type == "squashfs") continue;
    if (device.rfind("/dev/sr", 0) == 0 || device.rfind("/dev/loop", 0) == 0 || IsRemovable(device)) continue;
    TVolumeData row;
    row.Volume = Unescape(mountPoint);
    if (!Query(row.Volume, row)) continue;
    bool seen = false;
    // Several mount points of one filesystem, such as bind mounts, share a device number. Only the
    // first one listed is kept, so its space is not shown twice.
    for (const auto& v : volumes) seen = seen || v.Device == row.Device;
    if (!seen) volumes.push_back(row);
  }
  return volumes;
}

void AddReportItem(std::vector<TVolumeData>& volumes, const TFileData& item) {
  if (item.State != fsWaiting && item.State != fsPaused) return;
  std::error_code ec;
  // An item whose temporary file already exists is not counted.
  if (!item.TempFileName.empty() && std::filesystem::exists(item.TempFileName, ec)) return;
  const std::string folder = ExistingFolder(item.GetFolder());
  TVolumeData probe;
  // When the folder cannot be queried, Device and FreeBytes stay 0. Such rows then match only on
  // the same folder name, not on the shared device 0.
  if (!Query(folder, probe)) probe.Volume = folder;
  for (auto& v : volumes)
    if (v.Device == probe.Device && (probe.Device != 0 || v.Volume == probe.Volume)) {
      v.AddItem(item);
      return;
    }
  // A new row is named by its mount point rather than by the item's folder.
  if (probe.Device != 0) probe.Volume = MountPointOf(folder, probe.Device);
  probe.AddItem(item);
  volumes.push_back(probe);
}

int VolumeStateImage(const TVolumeData& volume, bool extended) {
  // Example: with 10 GB free, a wait size of 4 GB and a total size of 12 GB, the normal mode gives
  // 2 and the extended mode gives 0.
  return (extended ? volume.WaitSize : volume.TotalSize) > volume.FreeBytes ? 2 : 0;
}

// The close button's text is set in showEvent, each time the dialog opens.
TFreeSpaceReport::TFreeSpaceReport(QWidget* parent) : QDialog(parent) {
  setObjectName("FreeSpaceReport");
  setWindowTitle(tr("Free space report"));
  auto* layout = new QVBoxLayout(this);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("VST");
  tree_->setRootIsDecorated(false);
  tree_->setHeaderLabels({tr("State"), tr("Volume"), tr("Free space"), tr("Wait Files"), tr("Wait size"),
                          tr("Total Files"), tr("Total Size")});
  layout->addWidget(NamedLabel(tr("Volumes:"), "VolumeLabel", this));
  layout->addWidget(tree_, 1);
  auto* row = new QHBoxLayout;
  extendedCheck_ = new QCheckBox(tr("Extended Mode"), this);
  extendedCheck_->setObjectName("ExtendedCheck");
  row->addWidget(extendedCheck_);
  row->addStretch(1);
  closeBtn_ = new QPushButton(this);
  closeBtn_->setObjectName("CloseBtn");
  row->addWidget(closeBtn_);
  layout->addLayout(row);
  connect(closeBtn_, &QPushButton::clicked, this, &QDialog::accept);
  connect(extendedCheck_, &QCheckBox::toggled, this, [this] { ApplyExtended(); });
  resize(640, 300);
}

void TFreeSpaceReport::FillVolumes() {
  std::ifstream in("/proc/self/mounts");
  std::stringstream text;
  text << in.rdbuf();
  volumes_ = VolumesFromMounts(text.str());
}

void TFreeSpaceReport::AddItem(const TFileData& item) { AddReportItem(volumes_, item); }

void TFreeSpaceReport::Fill() {
  // Column 0 gets no text. Its icon comes from ApplyExtended, which runs once all rows exist.
  tree_->clear();
  for (const auto& v : volumes_) {
    auto* row = new QTreeWidgetItem(tree_);
    row->setText(1, Q(v.Volume));
    row->setText(2, Q(FormatByteCount("", v.FreeBytes)));
    row->setText(3, QString::number(v.WaitFiles));
    row->setText(4, Q(FormatByteCount("", v.WaitSize)));
    row->setText(5, QString::number(v.TotalFiles));
    row->setText(6, Q(FormatByteCount("", v.TotalSize)));
  }
  ApplyExtended();
}

void TFreeSpaceReport::ApplyExtended() {
  const bool extended = extendedCheck_->isChecked();
  tree_->setColumnHidden(3, !extended);
  tree_->setColumnHidden(4, !extended);
  // Both bounds guard against a tree and a volume list of different lengths. The image is also
  // stored under Qt::UserRole in column 0.
  for (int i = 0; i < tree_->topLevelItemCount() && i < static_cast<int>(volumes_.size()); ++i) {
    const int image = VolumeStateImage(volumes_[static_cast<std::size_t>(i)], extended);
    auto* row = tree_->topLevelItem(i);
    row->setData(0, Qt::UserRole, image);
    row->setIcon(0, style()->standardIcon(image == 2 ? QStyle::SP_MessageBoxWarning : QStyle::SP_DialogApplyButton));
  }
}

void TFreeSpaceReport::ShowReport() {
  Fill();
  exec();
}

void TFreeSpaceReport::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  closeBtn_->setText(Q(Text("SClose")));
  ApplyExtended();
}

}  // namespace qv
