// The module's crash-report handler, installed by the instance's Init: the
// JSON report of a fatal signal is written unchanged to stderr and flushed.
// A null report writes nothing. Runs in a signal handler: it allocates
// nothing.
#ifndef INSTANCE_CRASHREPORT_H
#define INSTANCE_CRASHREPORT_H

namespace nacl {

void writeCrashReport(const char* json);

}  // namespace nacl

#endif  // INSTANCE_CRASHREPORT_H
