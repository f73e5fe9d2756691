// The thread rule of the main-thread resources (images, graphics, an
// instance's browser calls): the loop behind the module's core, checked
// against the calling thread. Any thread.
#ifndef PP_MAINTHREAD_H
#define PP_MAINTHREAD_H

namespace pp {

class MainLoop;

// The loop behind the current module's core, or null when there is no module
// or core (the resource then does nothing). Throws std::logic_error naming
// `function` when the caller is not on that loop's thread.
MainLoop* requireMainThread(const char* function);

}  // namespace pp

#endif  // PP_MAINTHREAD_H
