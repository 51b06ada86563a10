/*
 * Gives a coroutine frame a single, movable owner and lets the coroutine ask for a delay. An
 * awaiter stores the delay in the promise and suspends; the code that resumes the handle can read
 * it there.
 */
#pragma once
// Timed routines on C++20 coroutines: `co_await WaitForSeconds(s)` resumes after s seconds of
// game time, never in the frame that started the wait.
#include <coroutine>
#include <exception>
#include <utility>

namespace platform {

class Routine {
public:
    struct promise_type {
        double waitSeconds = 0;
        std::exception_ptr error;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        // Creating a routine runs none of its body; that waits for the first resume.
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Stays suspended at the end, so the promise and its error remain readable until the frame
        // is destroyed.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        // Keeps the exception in the promise instead of letting it leave through resume().
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    ~Routine() {
        if (h_) h_.destroy();
    }
    // The caller now owns the frame and must destroy it.
    Handle Release() { return std::exchange(h_, nullptr); }

private:
    Handle h_;
};

struct WaitForSeconds {
    double seconds;
    explicit WaitForSeconds(double s) : seconds(s) {}
    // Suspends even for zero seconds.
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().waitSeconds = seconds; }
    void await_resume() const noexcept {}
};

// Resumes on the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().waitSeconds = 0; }
    void await_resume() const noexcept {}
};

}  // namespace platform
