/*
 * Holds the default skin DTD as one constant string.
 */
#include "viewersdk/params/SkinDtd.h"

namespace qovviewersdk {

// This is a raw string with the DTD delimiter, so quotes, parentheses and line breaks go in
// unescaped; the text starts with the XML declaration and ends with a line break. Its declarations
// require a skin to give common first, then any orientations and faces, and require each button to
// give a shape (rect, circle or poly) and a keytype (dev, raw or kbd).
const char kDefaultSkinDTD[] = R"DTD(<?xml version="1.0" encoding="UTF-8"?>
<!-- Device Skin DTD

     A skin is the picture of a device: where the server's display sits in
     it, and the buttons on it that send keys. One skin has a face per
     orientation of the device. -->
<!ELEMENT skin (common, orientation*, skinface*)>
<!ATTLIST skin
    name CDATA #REQUIRED
    version CDATA #IMPLIED
    behavior (rotationfromskinface | skinfacefromrotation) "rotationfromskinface"
    hoverhighlight CDATA #IMPLIED
    presshighlight CDATA #IMPLIED>
<!ELEMENT common (button*)>
<!ELEMENT orientation (#PCDATA)>
<!ATTLIST orientation
    width CDATA #REQUIRED
    height CDATA #REQUIRED
    rotate CDATA #REQUIRED
    skinfaceid CDATA #IMPLIED>
<!ELEMENT skinface (display?, button*)>
<!ATTLIST skinface
    name CDATA #REQUIRED
    rotate CDATA #IMPLIED
    img CDATA #REQUIRED
    id CDATA #REQUIRED>
<!ELEMENT display (#PCDATA)>
<!ATTLIST display
    x CDATA #REQUIRED
    y CDATA #REQUIRED
    width CDATA #REQUIRED
    height CDATA #REQUIRED>
<!ELEMENT button (#PCDATA)>
<!ATTLIST button
    name CDATA #REQUIRED
    shape (rect | circle | poly) #REQUIRED
    coords CDATA #REQUIRED
    keytype (dev | raw | kbd) #REQUIRED
    keycode CDATA #REQUIRED
    auxkeycode CDATA #IMPLIED>
)DTD";

}  // namespace qovviewersdk
