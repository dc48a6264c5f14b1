#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace qmx {

// One step of the upgrade dialogue written as straight code: a coroutine
// that suspends where the dialogue waits (a delay, a reply) and is resumed
// by whoever owns the wait. It does not start until awaited or start()ed;
// awaiting it runs it to its co_return and yields that value. Destroying a
// suspended flow destroys the flows it awaits too.
class [[nodiscard]] Flow {
public:
    struct promise_type {
        bool value = false;
        std::coroutine_handle<> continuation;

        Flow get_return_object() { return Flow(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct Resumer {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
                {
                    const std::coroutine_handle<> next = h.promise().continuation;
                    return next ? next : std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return Resumer{};
        }
        void return_value(bool v) noexcept { value = v; }
        void unhandled_exception() noexcept { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Flow(Flow &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Flow &operator=(Flow &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Flow(const Flow &) = delete;
    Flow &operator=(const Flow &) = delete;
    ~Flow() { reset(); }

    // Awaiting from another flow.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        m_handle.promise().continuation = awaiting;
        return m_handle;
    }
    bool await_resume() const noexcept { return m_handle.promise().value; }

    // As the outermost flow: runs it to its first wait.
    void start() { m_handle.resume(); }
    bool done() const { return !m_handle || m_handle.done(); }
    bool result() const { return m_handle && m_handle.done() && m_handle.promise().value; }

private:
    explicit Flow(Handle h) : m_handle(h) {}
    void reset()
    {
        if (m_handle)
            m_handle.destroy();
        m_handle = {};
    }

    Handle m_handle;
};

} // namespace qmx
