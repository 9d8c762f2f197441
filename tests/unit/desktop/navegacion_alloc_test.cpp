// The navigation hook sits on the path of every navigation: allowing an allowed host, a host
// under the local suffix, the local scheme or an about page, and cancelling any other scheme,
// must not touch the heap. Every global operator new of this executable counts its calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ajustes.hpp"
#include "fakes.hpp"
#include "navegacion.hpp"
#include "url/url.hpp"

namespace {

// Initialised at compile time, so it is ready for allocations made by static constructors before
// main(). It is atomic because operator new may be called from any thread; relaxed order is enough
// for a plain count.
std::atomic<std::size_t> g_allocations{0};

// Takes memory from malloc, since using operator new here would call itself. A size of 0 becomes 1
// because malloc(0) may return null, which the callers would take for exhaustion.
void* allocate(std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* block = nullptr;
  // posix_memalign wants a power of two that is a multiple of the pointer size, so with 8-byte
  // pointers an alignment of 4 is raised to 8.
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  // Failure comes back as the return value, and the block pointer is not to be relied on then, so
  // null is returned explicitly.
  return posix_memalign(&block, align, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

// Gives the throwing forms of operator new their contract; the nothrow forms skip it and pass the
// null on.
void* allocate_or_throw(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// NOLINTBEGIN(misc-new-delete-overloads): every replaceable form is replaced.
void* operator new(std::size_t size) { return allocate_or_throw(allocate(size)); }
void* operator new[](std::size_t size) { return allocate_or_throw(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(allocate_aligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(allocate_aligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
// Every form of delete ends in free(), which takes blocks from both malloc and posix_memalign;
// size and alignment are not needed.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
// NOLINTEND(misc-new-delete-overloads)

namespace {

struct Counted {
  bool allowed;
  std::size_t allocations;
};

// The URL is parsed beforehand: only the decision is counted.
Counted decide_counting(const url::Url& destination, const shell::AppHandle& app) {
  // The counter covers the whole process and is never reset, so the result is a difference, and
  // nothing but the decision may stand between the two reads.
  const std::size_t before = g_allocations.load(std::memory_order_relaxed);
  const bool allowed = navegacion::decidir_navegacion(destination, app);
  const std::size_t after = g_allocations.load(std::memory_order_relaxed);
  return {allowed, after - before};
}

struct QuietCase {
  std::string url;
  bool allowed;
};

TEST(DecidirNavegacion, CommonStepsAllocateNothing) {
  // Taken from the program's own list, so the cases follow a change of hosts; the list needs at
  // least two entries.
  const std::string app(ajustes::HOSTS_PERMITIDOS[0]);
  const std::string api(ajustes::HOSTS_PERMITIDOS[1]);
  // Several URLs are deliberately long: a copied short string could fit in std::string's inline
  // buffer and go unnoticed, while a long one has to allocate.
  const QuietCase cases[] = {
      // 2. allowed hosts
      {"https://" + app + "/", true},
      {"http://user:pw@" + api + ":8443/a/long/path/that/does/not/fit/inline?q=1#f", true},
      // 3. local host suffix
      {"http://x.brightdock.localhost/", true},
      {"https://a.b.brightdock.localhost:8080/index.html", true},
      // 5. local scheme and about
      {"brightdock://localhost/index.html", true},
      {"about:blank", true},
      // 6. other schemes
      {"mailto:ana@example.org", false},
      {"data:text/plain,a%20longer%20payload%20than%20fits%20inline", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"wss://" + app + "/socket", false},
  };
  // Built before any counting, as its shared pointers allocate. All cases share it, so the two
  // checks after the loop cover every one of them.
  fakes::RecordingApp recorders;
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.url);
    // Parsing and the trace above may allocate freely, since both happen outside the counted call.
    const auto parsed = url::parse(c.url);
    ASSERT_TRUE(parsed);
    const Counted counted = decide_counting(*parsed, recorders.handle);
    EXPECT_EQ(counted.allowed, c.allowed);
    EXPECT_EQ(counted.allocations, 0U);
  }
  EXPECT_TRUE(recorders.browser->opened.empty());
  EXPECT_TRUE(recorders.notifications->shown.empty());
}

// The counter itself: handing a web link to the browser serializes the URL, which allocates.
TEST(DecidirNavegacion, CounterSeesTheBrowserLaunch) {
  // Without this case, a zero in the test above could also mean that the replaced operators are
  // not in use.
  const auto parsed = url::parse("https://example.org/a/path/longer/than/any/inline/buffer");
  ASSERT_TRUE(parsed);
  fakes::RecordingApp recorders;
  const Counted counted = decide_counting(*parsed, recorders.handle);
  EXPECT_FALSE(counted.allowed);
  // Only "more than none" is asked, because the exact number depends on the library's strings and
  // on the recorder, whose vector also allocates when it stores the link.
  EXPECT_GT(counted.allocations, 0U);
}

}  // namespace
