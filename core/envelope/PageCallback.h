// PageCallback: a counted reference to the page function the host registered
// (PexluneCallback). Copies share the host object; the last one releases it.
// Invoke may be called from any thread; it blocks until the page has run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "pexlune.h"

class PageCallback {
public:
  // What invoke returns when the page had the callback but did not
  // acknowledge it in time (pexlune.h); told to the `late` hook.
  static constexpr int kLate = 2;
  using LateHook = std::function<void(std::u16string_view code)>;

  PageCallback() = default;
  explicit PageCallback(PexluneCallback* callback, LateHook late = nullptr)
      : m_callback(callback), m_late(std::move(late)) {
    AddRef();
  }
  PageCallback(const PageCallback& other) : m_callback(other.m_callback), m_late(other.m_late) { AddRef(); }
  PageCallback(PageCallback&& other) noexcept
      : m_callback(std::exchange(other.m_callback, nullptr)), m_late(std::move(other.m_late)) {}
  PageCallback& operator=(PageCallback other) noexcept {
    std::swap(m_callback, other.m_callback);
    std::swap(m_late, other.m_late);
    return *this;
  }
  ~PageCallback() { Release(); }

  explicit operator bool() const { return m_callback != nullptr; }
  PexluneCallback* get() const { return m_callback; }

  // 0 when the page function ran; kLate when the page had it but did not
  // say so in time (the hook hears of it); other non-zero values when there
  // is no page (or no callback at all), in which case nothing was delivered.
  int Invoke(std::u16string_view code, std::u16string_view payload) const {
    if (!m_callback || !m_callback->invoke) return -1;
    std::u16string codeText(code);
    std::u16string payloadText(payload);
    const int result = m_callback->invoke(m_callback, codeText.c_str(), payloadText.c_str());
    if (result == kLate && m_late) m_late(code);
    return result;
  }

private:
  void AddRef() {
    if (m_callback && m_callback->add_ref) m_callback->add_ref(m_callback);
  }
  void Release() {
    if (m_callback && m_callback->release) m_callback->release(m_callback);
    m_callback = nullptr;
  }

  PexluneCallback* m_callback = nullptr;
  LateHook m_late;
};
