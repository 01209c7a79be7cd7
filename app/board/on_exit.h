// Runs a call when a scope ends, also when it ends by an exception: the
// commands' clean-up steps (repaint, end of progress, minimising).
#pragma once

#include <utility>

namespace app {

template <typename Call>
class OnExit {
public:
    explicit OnExit(Call call) : call_(std::move(call)) {}
    ~OnExit() { call_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Call call_;
};

}  // namespace app
