// Plain types and codes of the browser plug-in interface, as the module sees
// them: instance and resource handles, completion results, completion
// callbacks in their C form.
#ifndef PP_TYPES_H
#define PP_TYPES_H

#include <cstdint>

// A plug-in instance on a page; 0 names none.
typedef std::int32_t PP_Instance;
// A browser resource (a socket, an image); 0 names none.
typedef std::int32_t PP_Resource;

// Completion results: 0 or more is success (for reads and writes the byte
// count), -1 means the callback will run later, anything below is a failure.
enum {
  PP_OK = 0,
  PP_OK_COMPLETIONPENDING = -1,
  PP_ERROR_FAILED = -2,
  PP_ERROR_ABORTED = -3,
  PP_ERROR_BADARGUMENT = -4,
  PP_ERROR_BADRESOURCE = -5,
  PP_ERROR_NOINTERFACE = -6,
  PP_ERROR_NOACCESS = -7,
  PP_ERROR_NOMEMORY = -8,
  PP_ERROR_NOSPACE = -9,
  PP_ERROR_NOQUOTA = -10,
  PP_ERROR_INPROGRESS = -11,
  PP_ERROR_NOTSUPPORTED = -12,
  PP_ERROR_BLOCKS_MAIN_THREAD = -13,

  // Failures of the stand-in's TCP socket (its own values): a connect that
  // could not be made, a connection that broke.
  PP_ERROR_NAME_NOT_RESOLVED = -201,
  PP_ERROR_NETWORK_UNREACHABLE = -202,
  PP_ERROR_HOST_UNREACHABLE = -203,
  PP_ERROR_CONNECTION_TIMEDOUT = -204,
  PP_ERROR_CONNECTION_REFUSED = -205,
  PP_ERROR_CONNECTION_RESET = -206,
  PP_ERROR_CONNECTION_CLOSED = -207  // written to a peer that has gone
};

typedef void (*PP_CompletionCallback_Func)(void* user_data, std::int32_t result);

enum {
  PP_COMPLETIONCALLBACK_FLAG_NONE = 0,
  // The operation may complete at once instead of running the callback: the
  // callback then never runs and the result comes back to the caller.
  PP_COMPLETIONCALLBACK_FLAG_OPTIONAL = 1 << 0
};

struct PP_CompletionCallback {
  PP_CompletionCallback_Func func;
  void* user_data;
  std::int32_t flags;
};

#endif  // PP_TYPES_H
