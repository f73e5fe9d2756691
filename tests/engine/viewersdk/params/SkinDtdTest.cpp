// The "SkinDTD" default, read by an independent XML parser: its
// declarations in order, and which skin documents it admits.
#include "viewersdk/params/SkinDtd.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qovviewersdk::kDefaultSkinDTD;

// This handler has the libxml2 generic-error signature and discards every message, so documents
// that are expected to be invalid print nothing.
void ignoreXmlError(void*, const char*, ...) {}

class SkinDtdTest : public ::testing::Test {
 protected:
  // The DTD text is parsed straight from the in-memory constant. If an ASSERT fails in `SetUp`,
  // gtest skips the test body, so the body never sees a null `dtd_`.
  void SetUp() override {
    xmlSetGenericErrorFunc(nullptr, ignoreXmlError);
    xmlParserInputBufferPtr input = xmlParserInputBufferCreateMem(
        kDefaultSkinDTD, static_cast<int>(strlen(kDefaultSkinDTD)), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(input, nullptr);
    dtd_ = xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_NONE);  // takes the input
    ASSERT_NE(dtd_, nullptr) << "the DTD does not parse";
  }
  // The default error handler is restored so that later code again sees libxml2's messages.
  void TearDown() override {
    if (dtd_) xmlFreeDtd(dtd_);
    xmlSetGenericErrorFunc(nullptr, nullptr);
  }

  // Network access is disabled and parse errors are muted. A document that is not well-formed
  // returns false before any validation. Validation runs against `dtd_` directly, since the test
  // documents carry no DOCTYPE, and `xmlValidateDtd` returns 1 only when the document is valid.
  bool validates(const char* document) {
    xmlDocPtr doc = xmlReadMemory(document, static_cast<int>(strlen(document)), "skin.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR);
    if (!doc) return false;
    xmlValidCtxtPtr context = xmlNewValidCtxt();
    context->error = ignoreXmlError;
    context->warning = ignoreXmlError;
    const bool valid = xmlValidateDtd(context, doc, dtd_) == 1;
    xmlFreeValidCtxt(context);
    xmlFreeDoc(doc);
    return valid;
  }

  xmlDtdPtr dtd_ = nullptr;
};

// With its last argument set to 1, `xmlSnprintfElementContent` wraps the content model in
// parentheses. A mixed element is reported as "(#PCDATA)" whatever its content tree holds. A
// 256-byte buffer is enough for the models declared here.
std::string contentOf(xmlElementPtr element) {
  char text[256] = "";
  xmlSnprintfElementContent(text, sizeof text, element->content, 1);
  return element->etype == XML_ELEMENT_TYPE_MIXED ? "(#PCDATA)" : text;
}

// The attribute is written back as "name type default". Enumeration values are joined with '|',
// CDATA is named, and any other type prints "?", so a changed type shows up as a difference.
std::string describeAttribute(xmlAttributePtr a) {
  std::string out = std::string(reinterpret_cast<const char*>(a->name)) + ' ';
  if (a->atype == XML_ATTRIBUTE_ENUMERATION) {
    out += '(';
    for (xmlEnumerationPtr e = a->tree; e; e = e->next) {
      out += reinterpret_cast<const char*>(e->name);
      if (e->next) out += '|';
    }
    out += ')';
  } else {
    out += a->atype == XML_ATTRIBUTE_CDATA ? "CDATA" : "?";
  }
  if (a->def == XML_ATTRIBUTE_REQUIRED) out += " #REQUIRED";
  if (a->def == XML_ATTRIBUTE_IMPLIED) out += " #IMPLIED";
  if (a->defaultValue)
    out += std::string(" \"") + reinterpret_cast<const char*>(a->defaultValue) + '"';
  return out;
}

// `dtd_->children` keeps the declarations in source order. The expected list therefore also fixes
// each element's attribute declarations as following it, in the order the DTD text gives them.
TEST_F(SkinDtdTest, DeclarationsInOrder) {
  // Each element, its content (as the parser prints it), then its
  // attributes in order.
  const std::vector<std::string> expected = {
      "skin (common , orientation* , skinface*)",
      "  name CDATA #REQUIRED",
      "  version CDATA #IMPLIED",
      "  behavior (rotationfromskinface|skinfacefromrotation) \"rotationfromskinface\"",
      "  hoverhighlight CDATA #IMPLIED",
      "  presshighlight CDATA #IMPLIED",
      "common (button)*",
      "orientation (#PCDATA)",
      "  width CDATA #REQUIRED",
      "  height CDATA #REQUIRED",
      "  rotate CDATA #REQUIRED",
      "  skinfaceid CDATA #IMPLIED",
      "skinface (display? , button*)",
      "  name CDATA #REQUIRED",
      "  rotate CDATA #IMPLIED",
      "  img CDATA #REQUIRED",
      "  id CDATA #REQUIRED",
      "display (#PCDATA)",
      "  x CDATA #REQUIRED",
      "  y CDATA #REQUIRED",
      "  width CDATA #REQUIRED",
      "  height CDATA #REQUIRED",
      "button (#PCDATA)",
      "  name CDATA #REQUIRED",
      "  shape (rect|circle|poly) #REQUIRED",
      "  coords CDATA #REQUIRED",
      "  keytype (dev|raw|kbd) #REQUIRED",
      "  keycode CDATA #REQUIRED",
      "  auxkeycode CDATA #IMPLIED",
  };
  std::vector<std::string> declared;
  for (xmlNodePtr n = dtd_->children; n; n = n->next) {
    if (n->type == XML_ELEMENT_DECL) {
      xmlElementPtr e = reinterpret_cast<xmlElementPtr>(n);
      declared.push_back(std::string(reinterpret_cast<const char*>(e->name)) + ' ' + contentOf(e));
    } else if (n->type == XML_ATTRIBUTE_DECL) {
      declared.push_back("  " + describeAttribute(reinterpret_cast<xmlAttributePtr>(n)));
    }
  }
  EXPECT_EQ(declared, expected);
}

TEST_F(SkinDtdTest, OpensWithTheXmlDeclarationAndTheTitleComment) {
  const std::string text = kDefaultSkinDTD;
  // `rfind` with a start position of 0 only matches at the beginning, so this is a starts-with
  // test.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  const size_t comment = text.find("<!--");
  ASSERT_NE(comment, std::string::npos);
  EXPECT_LT(comment, text.find("<!ELEMENT"));
  // The span from "<!--" to the next newline is the comment's first line, and it must read exactly
  // "<!-- Device Skin DTD".
  const size_t lineEnd = text.find('\n', comment);
  EXPECT_EQ(text.substr(comment, lineEnd - comment), "<!-- Device Skin DTD");
}

// The invalid cases cover the required `common` element, required attributes, enumerated values
// outside their lists (behaviour, shape), child order inside `skin` and `skinface`, and the limit
// of at most one `display`, which must come before any button.
TEST_F(SkinDtdTest, SkinDocuments) {
  struct Case {
    const char* what;
    const char* body;
    bool valid;
  };
  const Case cases[] = {
      {"smallest skin", "<skin name='s'><common/></skin>", true},
      {"every element",
       "<skin name='phone' version='2' behavior='skinfacefromrotation'>"
       "<common><button name='home' shape='circle' coords='1,2,3' keytype='dev' keycode='3'/>"
       "</common>"
       "<orientation width='480' height='800' rotate='0' skinfaceid='p'/>"
       "<skinface name='portrait' img='p.png' id='p'>"
       "<display x='10' y='20' width='480' height='800'/>"
       "<button name='back' shape='poly' coords='0,0,1,1,2,0' keytype='kbd' keycode='8'"
       " auxkeycode='9'/></skinface>"
       "<skinface name='bare' img='b.png' id='b'/></skin>",
       true},
      {"no common", "<skin name='s'/>", false},
      {"no name", "<skin><common/></skin>", false},
      {"unknown behaviour", "<skin name='s' behavior='spin'><common/></skin>", false},
      {"orientation before common",
       "<skin name='s'><orientation width='1' height='1' rotate='0'/><common/></skin>", false},
      {"skinface before orientation",
       "<skin name='s'><common/><skinface name='f' img='i' id='1'/>"
       "<orientation width='1' height='1' rotate='0'/></skin>",
       false},
      {"skinface without img", "<skin name='s'><common/><skinface name='f' id='1'/></skin>", false},
      {"two displays",
       "<skin name='s'><common/><skinface name='f' img='i' id='1'>"
       "<display x='0' y='0' width='1' height='1'/><display x='0' y='0' width='1' height='1'/>"
       "</skinface></skin>",
       false},
      {"display after a button",
       "<skin name='s'><common/><skinface name='f' img='i' id='1'>"
       "<button name='b' shape='rect' coords='0' keytype='raw' keycode='1'/>"
       "<display x='0' y='0' width='1' height='1'/></skinface></skin>",
       false},
      {"unknown button shape",
       "<skin name='s'><common><button name='b' shape='oval' coords='0' keytype='raw'"
       " keycode='1'/></common></skin>",
       false},
      {"button without keytype",
       "<skin name='s'><common><button name='b' shape='rect' coords='0' keycode='1'/>"
       "</common></skin>",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(validates(c.body), c.valid) << c.what;
}

}  // namespace
