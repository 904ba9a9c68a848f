/*
 * Defines one accessor per interface picture; each is a one-line function that asks
 * NamedPictures::Get for its file name and returns whatever that answers, so loading, retrying and
 * sharing all happen there.
 */
#include "mainwindow/BundlePictures.h"

#include "controls/NamedPictures.h"

namespace BundlePictures {

// Every accessor goes through the one program-wide picture cache, so a change
// made to a shared picture (the icon's mask) is seen by all its users.

#define TREVALON_PICTURE(accessor, file) \
    Picture accessor() { return NamedPictures::Get(QStringLiteral(file)); }

// The string, not the accessor's name, picks the file: image32 loads "image1.png", ActionBarPic2x
// loads "background-@2x.png" and PreviewOverx loads "PreviewOverx.png", so check the string before
// replacing a picture's file.
TREVALON_PICTURE(PicAdd, "PicAdd.pct")
TREVALON_PICTURE(PicAddDisabled, "PicAddDisabled.pct")
TREVALON_PICTURE(PicAddPressed, "PicAddPressed.pct")
TREVALON_PICTURE(PicRemove, "PicRemove.pct")
TREVALON_PICTURE(PicRemoveDisabled, "PicRemoveDisabled.pct")
TREVALON_PICTURE(PicRemovePressed, "PicRemovePressed.pct")
TREVALON_PICTURE(PicAdd2X, "PicAdd-@2X.png")
TREVALON_PICTURE(PicAdddisabled2X, "PicAdd-disabled-@2X.png")
TREVALON_PICTURE(PicAdddown2X, "PicAdd-down-@2X.png")
TREVALON_PICTURE(PicRemove2x, "PicRemove-@2x.png")
TREVALON_PICTURE(PicRemoveDisabled2x, "PicRemove-Disabled-@2x.png")
TREVALON_PICTURE(PicRemovedown2X, "PicRemove-down-@2X.png")
TREVALON_PICTURE(AppIcon, "AppIcon.jpg")
TREVALON_PICTURE(AppIconMask, "AppIconMask.jpg")
TREVALON_PICTURE(ActionBarPic, "ActionBar.tiff")
TREVALON_PICTURE(ActionBarPic2x, "background-@2x.png")
TREVALON_PICTURE(actionbardown, "actionbar-down.png")
TREVALON_PICTURE(PicPrefs2x, "PicPrefs-@2x.png")
TREVALON_PICTURE(PicPrefsPressed2x, "PicPrefs-Pressed-@2x.png")
TREVALON_PICTURE(PreviewNormal2x, "PreviewNormal2x.png")
TREVALON_PICTURE(PreviewNormalOver2x, "PreviewNormalOver2x.png")
TREVALON_PICTURE(PreviewOverx, "PreviewOverx.png")
TREVALON_PICTURE(PreviewSelectedOver2x, "PreviewSelectedOver2x.png")
TREVALON_PICTURE(PreviewDown2x, "PreviewDown2x.png")
TREVALON_PICTURE(finderfolder32, "finderfolder32.png")
TREVALON_PICTURE(html32, "html32.png")
TREVALON_PICTURE(image32, "image1.png")
TREVALON_PICTURE(finderfolder2x, "finderfolder.png")
TREVALON_PICTURE(html2x, "html.png")
TREVALON_PICTURE(image2x, "image.png")
TREVALON_PICTURE(idisk2x, "idisk.png")
TREVALON_PICTURE(harddrive2x, "harddrive.png")

#undef TREVALON_PICTURE

}  // namespace BundlePictures
