// host::webPageFiles: the page rfb-host --web serves (tools/host/web), built
// into the program at compile time so that nothing is read from disk at run
// time: "/" (the HTML), "/page.css", "/input.js", "/status.js",
// "/frames.js", "/page.js" and "/icon.svg", each with its content type, and
// "/failures.js", the failure table's words written out by the program
// (host::failuresScript). Any thread.
#ifndef HOST_WEBPAGEFILES_H
#define HOST_WEBPAGEFILES_H

#include "web/Bridge.h"

namespace host {

web::Bridge::Files webPageFiles();

}  // namespace host

#endif  // HOST_WEBPAGEFILES_H
