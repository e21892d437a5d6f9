#pragma once
// How native code reaches page listeners. emit may be called from any thread;
// it blocks while the shell's delivery queue is full, so a fast producer is
// slowed down instead of growing memory. False when the event could not be
// delivered (shell gone).
#include <string>
#include <string_view>

namespace vantor {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual bool emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace vantor
