#pragma once

// The fixed pictures of the interface, one accessor per file of the Resources
// folder. Each loads its file on first use and hands out the same picture for
// the rest of the process (a caller that changes it changes it for everybody).
// A missing or unreadable file gives nullptr, shows nothing, and is tried again
// at the next call. Main thread only.
//
// Double-resolution pictures (for a window whose scale factor is above 1) are
// drawn into the standard size in points; the caller picks the resolution.

#include <QImage>

#include <memory>

namespace BundlePictures {

using Picture = std::shared_ptr<QImage>;

// The add/remove button pair.
Picture PicAdd();
Picture PicAddDisabled();
Picture PicAddPressed();
Picture PicRemove();
Picture PicRemoveDisabled();
Picture PicRemovePressed();
Picture PicAdd2X();
Picture PicAdddisabled2X();
Picture PicAdddown2X();
Picture PicRemove2x();
Picture PicRemoveDisabled2x();
Picture PicRemovedown2X();

// The application icon and its mask (black shows, white hides).
Picture AppIcon();
Picture AppIconMask();

// The action bar's strip and the drop page's "Action" button.
Picture ActionBarPic();
Picture ActionBarPic2x();
Picture actionbardown();
Picture PicPrefs2x();
Picture PicPrefsPressed2x();

// The site list's preview row button (double resolution, 28 x 28).
Picture PreviewNormal2x();
Picture PreviewNormalOver2x();
Picture PreviewOverx();
Picture PreviewSelectedOver2x();
Picture PreviewDown2x();

// The site list's row icons: 32 x 32 and 64 x 64.
Picture finderfolder32();
Picture html32();
Picture image32();
Picture finderfolder2x();
Picture html2x();
Picture image2x();

// The end-of-run toolbar's items.
Picture idisk2x();
Picture harddrive2x();

}  // namespace BundlePictures
