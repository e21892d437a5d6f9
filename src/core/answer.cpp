/*
 * Delivers one result per call: send and the destructor of the shared Call claim the same atomic
 * flag, and only the one that finds it still false may call deliver.
 */
#include "core/answer.h"

#include <atomic>

namespace vantor {

struct Answer::Call {
    Deliver deliver;
    std::string unanswered;
    std::atomic<bool> answered{false};
    ~Call() {
        if (!answered.exchange(true) && deliver) deliver(fail(std::move(unanswered)));
    }
};

Answer::Answer(Deliver deliver, std::string unanswered_text) : call_(std::make_shared<Call>()) {
    call_->deliver = std::move(deliver);
    call_->unanswered = std::move(unanswered_text);
}

void Answer::send(Result<std::string> result) const {
    if (call_->answered.exchange(true) || !call_->deliver) return;
    call_->deliver(std::move(result));
}

}  // namespace vantor
