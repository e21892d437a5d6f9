#pragma once
// The answer to one call from the page: the result as compact JSON, or the
// error text. Copies share the one call; any thread may answer, the first
// answer counts. When the last copy goes unanswered, the call is rejected
// with the text given at construction, so the page never waits forever.
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace vantor {

class Answer {
public:
    using Deliver = std::function<void(Result<std::string>)>;
    Answer(Deliver deliver, std::string unanswered_text);

    void resolve(std::string result_json) const { send(std::move(result_json)); }
    void reject(std::string error_text) const { send(fail(std::move(error_text))); }
    void send(Result<std::string> result) const;

private:
    struct Call;
    std::shared_ptr<Call> call_;
};

}  // namespace vantor
