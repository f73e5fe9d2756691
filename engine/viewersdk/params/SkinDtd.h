// The device-skin document type definition: the default value of the
// "SkinDTD" parameter. The engine applies no skin, so nothing parses it;
// it is handed to the application as the vocabulary of skin documents.
#ifndef QOVVIEWERSDK_SKINDTD_H
#define QOVVIEWERSDK_SKINDTD_H

namespace qovviewersdk {

// An XML text declaration, a comment opening with "Device Skin DTD", then
// the declarations of skin, common, orientation, skinface, display and
// button.
extern const char kDefaultSkinDTD[];

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_SKINDTD_H
