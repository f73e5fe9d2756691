// A browser input event as an instance receives it in HandleInputEvent: its
// type, time stamp and modifiers. KeyboardInputEvent and MouseInputEvent
// read the rest of a key or mouse event.
//
// A value: copies share the event, which never changes. Any thread.
#ifndef PP_INPUTEVENT_H
#define PP_INPUTEVENT_H

#include <cstdint>
#include <memory>

#include "pp/Point.h"
#include "pp/Types.h"
#include "pp/Var.h"

namespace pp {

class InputEvent {
 public:
  // Null.
  InputEvent() = default;

  bool is_null() const { return data_ == nullptr; }
  // PP_INPUTEVENT_TYPE_UNDEFINED for a null event.
  PP_InputEvent_Type GetType() const;
  // Seconds since an arbitrary start.
  double GetTimeStamp() const;
  // A mask of PP_InputEvent_Modifier.
  std::uint32_t GetModifiers() const;
  // The class the type belongs to (0 for a null or unknown type).
  static PP_InputEvent_Class ClassOf(PP_InputEvent_Type type);

 protected:
  struct Data {
    PP_InputEvent_Type type = PP_INPUTEVENT_TYPE_UNDEFINED;
    double timeStamp = 0;
    std::uint32_t modifiers = 0;
    std::uint32_t keyCode = 0;
    Var characterText;
    PP_InputEvent_MouseButton button = PP_INPUTEVENT_MOUSEBUTTON_NONE;
    Point position;
    std::int32_t clickCount = 0;
  };

  explicit InputEvent(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  // `event`'s data when its type is of `eventClass`, else null.
  static std::shared_ptr<const Data> dataOf(const InputEvent& event,
                                            PP_InputEvent_Class eventClass);
  const std::shared_ptr<const Data>& data() const { return data_; }
  void setData(std::shared_ptr<const Data> data) { data_ = std::move(data); }

 private:
  std::shared_ptr<const Data> data_;
};

}  // namespace pp

#endif  // PP_INPUTEVENT_H
