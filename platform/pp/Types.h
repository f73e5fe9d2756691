// Plain types and codes of the browser plug-in interface, as the module sees
// them: instance and resource handles, completion results, completion
// callbacks in their C form, variable kinds, image formats and the numbers of
// input events.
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

// What a pp::Var holds.
typedef enum {
  PP_VARTYPE_UNDEFINED = 0,
  PP_VARTYPE_NULL = 1,
  PP_VARTYPE_BOOL = 2,
  PP_VARTYPE_INT32 = 3,
  PP_VARTYPE_DOUBLE = 4,
  PP_VARTYPE_STRING = 5,
  PP_VARTYPE_OBJECT = 6,
  PP_VARTYPE_ARRAY = 7,
  PP_VARTYPE_DICTIONARY = 8,
  PP_VARTYPE_ARRAY_BUFFER = 9,
  PP_VARTYPE_RESOURCE = 10
} PP_VarType;

// Layouts of an image's 32-bit pixels (one pixel a host-order word, alpha in
// the top byte, colours premultiplied by it). A fixed underlying type, so that
// a value from outside the list can be held and refused rather than be
// undefined.
typedef enum : int32_t {
  PP_IMAGEDATAFORMAT_BGRA_PREMUL = 0,  // red in bits 16-23, blue in bits 0-7
  PP_IMAGEDATAFORMAT_RGBA_PREMUL = 1   // red in bits 0-7, blue in bits 16-23
} PP_ImageDataFormat;

// Kinds of input event.
typedef enum {
  PP_INPUTEVENT_TYPE_UNDEFINED = -1,
  PP_INPUTEVENT_TYPE_MOUSEDOWN = 0,
  PP_INPUTEVENT_TYPE_MOUSEUP = 1,
  PP_INPUTEVENT_TYPE_MOUSEMOVE = 2,
  PP_INPUTEVENT_TYPE_MOUSEENTER = 3,
  PP_INPUTEVENT_TYPE_MOUSELEAVE = 4,
  PP_INPUTEVENT_TYPE_WHEEL = 5,
  PP_INPUTEVENT_TYPE_RAWKEYDOWN = 6,
  PP_INPUTEVENT_TYPE_KEYDOWN = 7,
  PP_INPUTEVENT_TYPE_KEYUP = 8,
  PP_INPUTEVENT_TYPE_CHAR = 9
} PP_InputEvent_Type;

// Classes of input event an instance asks for, as a bit mask.
typedef enum {
  PP_INPUTEVENT_CLASS_MOUSE = 1 << 0,     // types 0 to 4
  PP_INPUTEVENT_CLASS_KEYBOARD = 1 << 1,  // types 6 to 9
  PP_INPUTEVENT_CLASS_WHEEL = 1 << 2,     // type 5
  PP_INPUTEVENT_CLASS_TOUCH = 1 << 3
} PP_InputEvent_Class;

// Modifier bits of an input event.
typedef enum {
  PP_INPUTEVENT_MODIFIER_SHIFTKEY = 1 << 0,
  PP_INPUTEVENT_MODIFIER_CONTROLKEY = 1 << 1,
  PP_INPUTEVENT_MODIFIER_ALTKEY = 1 << 2,
  PP_INPUTEVENT_MODIFIER_METAKEY = 1 << 3,
  PP_INPUTEVENT_MODIFIER_LEFTBUTTONDOWN = 1 << 6,
  PP_INPUTEVENT_MODIFIER_MIDDLEBUTTONDOWN = 1 << 7,
  PP_INPUTEVENT_MODIFIER_RIGHTBUTTONDOWN = 1 << 8
} PP_InputEvent_Modifier;

// The button of a mouse event.
typedef enum {
  PP_INPUTEVENT_MOUSEBUTTON_NONE = -1,
  PP_INPUTEVENT_MOUSEBUTTON_LEFT = 0,
  PP_INPUTEVENT_MOUSEBUTTON_MIDDLE = 1,
  PP_INPUTEVENT_MOUSEBUTTON_RIGHT = 2
} PP_InputEvent_MouseButton;

#endif  // PP_TYPES_H
