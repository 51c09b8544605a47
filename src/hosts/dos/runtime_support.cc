// What the compiled C++ needs beneath it on DOS: the memory and string routines that the compiler
// calls, the heap behind operator new and delete, and the pure-virtual trap. Nothing of a C
// library is linked; every symbol the program needs is defined here or in the start-up code.

#include <cstddef>
#include <cstdint>
#include <new>

#include "hosts/dos/dos_calls.h"

extern "C" {
// From the linker script: the heap runs from the top of the stack to the end of the data
// segment.
extern char veldrim_heap_start[];
extern char veldrim_heap_end[];
}

// ES = DS, so the string instructions address the data segment for both operands.
extern "C" void* memcpy(void* destination, const void* source, size_t count) {
  void* result = destination;
  asm volatile("rep movsb (%%esi), %%es:(%%edi)"
               : "+D"(destination), "+S"(source), "+c"(count)
               :
               : "memory");
  return result;
}

extern "C" void* memmove(void* destination, const void* source, size_t count) {
  if (destination <= source || static_cast<const char*>(source) + count <= destination) {
    return memcpy(destination, source, count);
  }
  void* result = destination;
  char* last_destination = static_cast<char*>(destination) + count - 1;
  const char* last_source = static_cast<const char*>(source) + count - 1;
  asm volatile(
      "std\n\t"
      "rep movsb (%%esi), %%es:(%%edi)\n\t"
      "cld"
      : "+D"(last_destination), "+S"(last_source), "+c"(count)
      :
      : "memory");
  return result;
}

extern "C" void* memset(void* destination, int value, size_t count) {
  void* result = destination;
  asm volatile("rep stosb %%al, %%es:(%%edi)"
               : "+D"(destination), "+c"(count)
               : "a"(value)
               : "memory");
  return result;
}

extern "C" int memcmp(const void* first, const void* second, size_t count) {
  const unsigned char* left = static_cast<const unsigned char*>(first);
  const unsigned char* right = static_cast<const unsigned char*>(second);
  for (size_t index = 0; index < count; ++index) {
    if (left[index] != right[index]) return left[index] < right[index] ? -1 : 1;
  }
  return 0;
}

extern "C" size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

namespace {

// First fit over blocks that lie one after the other from the heap start; each block begins with
// its size (header included) and a used bit in bit 0. Free neighbours are merged while searching.
// The run makes a handful of allocations, all at open time.
constexpr uint32_t kUsed = 1;
constexpr uint32_t kAlignment = 4;
constexpr uint32_t kHeaderSize = sizeof(uint32_t);

bool g_heap_ready = false;

// The header of the block at `block`: its size, header included, and the used bit.
uint32_t& HeaderAt(void* block) { return *static_cast<uint32_t*>(block); }

void* Allocate(size_t size) {
  char* const start = veldrim_heap_start;
  char* const end = veldrim_heap_end;
  if (!g_heap_ready) {
    HeaderAt(start) = static_cast<uint32_t>(end - start);
    g_heap_ready = true;
  }
  if (size > static_cast<size_t>(end - start)) return nullptr;
  const uint32_t needed =
      (static_cast<uint32_t>(size) + kHeaderSize + kAlignment - 1) & ~(kAlignment - 1);
  for (char* block = start; block < end; block += HeaderAt(block) & ~kUsed) {
    uint32_t& header = HeaderAt(block);
    if ((header & kUsed) != 0) continue;
    for (char* next = block + header; next < end && (HeaderAt(next) & kUsed) == 0;
         next = block + header) {
      header += HeaderAt(next);
    }
    if (header < needed) continue;
    if (header - needed >= kHeaderSize + kAlignment) {
      HeaderAt(block + needed) = header - needed;
      header = needed;
    }
    header |= kUsed;
    return block + kHeaderSize;
  }
  return nullptr;
}

void Release(void* pointer) {
  if (pointer != nullptr) HeaderAt(static_cast<char*>(pointer) - kHeaderSize) &= ~kUsed;
}

// Without exceptions a plain new cannot report a failure; the core only uses the nothrow forms,
// so running out here ends the process.
void* AllocateOrEnd(size_t size) {
  void* pointer = Allocate(size);
  if (pointer == nullptr) veldrim::dos::Terminate(0xFF);
  return pointer;
}

}  // namespace

// Declared by <new>; the C++ library that would define it is not linked.
namespace std {  // NOLINT(cert-dcl58-cpp)
const nothrow_t nothrow{};
}  // namespace std

void* operator new(size_t size) { return AllocateOrEnd(size); }
void* operator new[](size_t size) { return AllocateOrEnd(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

// A pure virtual function called during construction or destruction: a bug; end the process.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is the compiler's.
extern "C" void __cxa_pure_virtual() { veldrim::dos::Terminate(0xFF); }
