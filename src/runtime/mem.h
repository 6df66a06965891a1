// Memory and byte strings: the slice types every module passes around, arenas
// (one region, bump allocation, released whole), Buffers (growable arrays of
// fixed-size elements owning one region), and the shared byte-string helpers
// (copy, equality, fill, ordering, module names, the text hash, short keys).
//
// Nothing here prints or stops the process: exhausted memory is a result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mem {

// A read-only byte string: pointer and length. Nothing relies on a NUL after it.
struct Bytes {
  const uint8_t* ptr;
  uint64_t len;
};
static_assert(sizeof(Bytes) == 16);

// A writable byte string; converts to Bytes where a read-only view is wanted.
struct MutBytes {
  uint8_t* ptr;
  uint64_t len;
  operator Bytes() const { return Bytes{ptr, len}; }
};
static_assert(sizeof(MutBytes) == 16);

// A view of 4-byte elements (the elements of a u32 Buffer).
struct U32s {
  uint32_t* ptr;
  uint64_t len;
};
static_assert(sizeof(U32s) == 16);

// The bytes of a string literal, without its terminating NUL.
template <size_t N>
inline Bytes lit(const char (&s)[N]) {
  return Bytes{reinterpret_cast<const uint8_t*>(s), N - 1};
}

// The bytes of a NUL-terminated text, without the NUL (empty for null).
Bytes cstr(const char* s);

namespace literals {
// "text"_b: the bytes of a string literal as a Bytes slice.
inline Bytes operator""_b(const char* s, size_t n) {
  return Bytes{reinterpret_cast<const uint8_t*>(s), n};
}
}  // namespace literals

// Words read from and written to any byte address, in the host's byte order
// (the scanners that read eight text bytes at once, and packed tables).
inline uint64_t load_u64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline uint32_t load_u32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline uint16_t load_u16(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
inline void store_u64(uint8_t* p, uint64_t w) { std::memcpy(p, &w, 8); }
inline void store_u32(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// The number of set bits of w, counted in halves, nibbles and bytes: the
// baseline x86-64 instruction set has no population count, and
// std::popcount calls a library routine there.
constexpr uint32_t bit_count(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555ull);
  w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((w * 0x0101010101010101ull) >> 56);
}

// ---------------------------------------------------------------------------
// Regions. Every arena and Buffer owns one private anonymous mapping. One of
// at least kHugePageBytes is placed on a 2 MiB boundary, rounded up to a
// multiple of 2 MiB and offered to the kernel for 2 MiB pages, since the
// first write to each fresh 4 KiB page is what a cold parse of a large file
// spends most of its time on. Smaller regions use ordinary pages.
inline constexpr uint64_t kHugePageBytes = uint64_t{2} << 20;

// True in builds with AddressSanitizer: there the bytes of a region that were
// never handed out (the free room of an arena and the gaps alignment left in
// it, the bytes of a Buffer's region past its capacity) are poisoned, so a read or write into them is reported even
// though the mapping is ours.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPoisonsFreeRoom = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPoisonsFreeRoom = true;
#else
inline constexpr bool kPoisonsFreeRoom = false;
#endif
#else
inline constexpr bool kPoisonsFreeRoom = false;
#endif

// ---------------------------------------------------------------------------
// Arena: one read-write region reserved and committed at once; blocks are
// handed out by bumping `used`. All-zero record = no region, every alloc fails.
// Every block handed out reads as zero (fresh pages, and reset zero-fills).
struct Arena {
  uint8_t* base;  // first byte of the region; null when there is none
  uint64_t used;  // bytes handed out so far = offset of the first free byte
  uint64_t cap;   // size of the region in bytes
};
static_assert(sizeof(Arena) == 24);

// Empties the record, then maps a zeroed read-write region of `size` bytes.
// Returns false (record left empty) when the system refuses or size is 0.
bool arena_init(Arena* a, uint64_t size);

// Hands out `size` zeroed bytes whose absolute address is a multiple of
// `align` (a power of two). The empty slice (null, 0), with `used` unchanged,
// for size 0, a bad alignment or too little room.
MutBytes alloc(Arena* a, uint64_t size, uint64_t align);

// Zero-fills the used bytes and sets `used` to 0; the region stays.
void reset(Arena* a);

// Unmaps the region (when there is one) and zeroes all three fields.
void release(Arena* a);

// Gives the whole pages of the region in [base + from, base + to) back to
// the system: 2 MiB pages in a region of kHugePageBytes or more (so that no
// large page is split), 4 KiB pages otherwise. For bytes the owner no longer
// needs, or that are zero: they read as zero afterwards, and a later write
// faults a fresh page in. Nothing happens when no whole page lies inside.
void discard(Arena* a, uint64_t from, uint64_t to);

// Keeps the 2 MiB pages of a region of kHugePageBytes or more to its first
// `bytes`, rounded down to whole 2 MiB pages: the rest of it takes ordinary
// 4 KiB pages. For a region whose use is known only roughly (code, from the
// size of its source): whole 2 MiB pages where it is sure to be used, and no
// last 2 MiB page resident for the few bytes of it in use. Nothing happens
// to a smaller region or on a kernel without 2 MiB pages.
void limit_huge_pages(Arena* a, uint64_t bytes);

// Faults the 4 KiB pages (2 MiB pages where the region takes them) that
// hold [base + from, base + to) in at once, as one call instead of a fault
// a page: for bytes the owner is about to write. Pages already resident stay
// as they are; nothing happens for an empty range, past the region's end, or
// on a kernel without MADV_POPULATE_WRITE.
void populate(Arena* a, uint64_t from, uint64_t to);

// Moves the pages of [from->base + from_offset, + bytes) to [to->base +
// to_offset, + bytes) (whole 4 KiB pages of both mappings; on 2 MiB
// boundaries a 2 MiB page moves whole): the destination then holds the
// source's bytes, neither copied nor faulted in afresh, and the source range
// stays mapped and reads as zero, as after discard. For pages one region no
// longer needs that another is about to write in full, which would
// otherwise be given back and zeroed again by the system. The regions may
// be arenas or Buffers' regions; sanitizer poisoning stays with the
// addresses. False when a range is not whole pages inside its mapping or
// the two overlap (nothing changed), or when the system refuses: the
// source is then unchanged and the destination range reads as zero.
bool move_pages(Arena* from, uint64_t from_offset, Arena* to, uint64_t to_offset, uint64_t bytes);

// True when the 4 KiB page that holds base + offset is resident (was
// written, or lent by move_pages); false past the mapping or when the
// system cannot say.
bool page_resident(const Arena* a, uint64_t offset);

// For a large arena whose filling is over: gives back the 4 KiB pages from
// the end of the one `used` ends in to the end of its 2 MiB page, which is
// split, so that only its part in use stays resident. Those bytes were
// never handed out and read as zero afterwards as before; a later alloc
// faults ordinary pages in there. Nothing happens for a smaller region.
// The split costs every 4 KiB page in use there a trap again at its next
// first touch where the system maps pages through software (see
// trim_blocks): for bytes read little afterwards.
void trim_tail(Arena* a);

// A block of an arena that pack keeps: its offset from the base, how many of
// its bytes are live, and the alignment it needs (a power of two).
struct LiveBlock {
  uint64_t offset;
  uint64_t bytes;
  uint64_t align;
};
static_assert(sizeof(LiveBlock) == 24);

// Keeps the first block in place and moves the live bytes of each later
// block down to the first offset after the block before it that its
// alignment allows (blocks in increasing offset order, each starting at or
// after the end of the one before), and updates their offsets. The arena
// then hands out bytes from the end of the last block again: `used` becomes
// that end, the rest of its page is zero-filled, and the whole pages after
// it that held handed-out bytes are given back (see discard), so everything
// past the end reads as zero. Returns the new `used`; nothing changes for
// n = 0. In a region of 2 MiB pages only whole 2 MiB pages go back, so none
// that holds live bytes is split (see trim_blocks); the price is the copy,
// and the pages between the blocks it first writes into.
uint64_t pack(Arena* a, LiveBlock* blocks, uint64_t n);

// What pack leaves, without moving anything: every block stays where it
// is, the whole 4 KiB pages between a block's live end and the next block
// are given back, and past the last block's end everything is as pack
// leaves it: `used` becomes that end, the rest of its page (2 MiB in a
// large region) is zero-filled and the whole pages after it are given
// back. A gap keeps at most a page of stale bytes at each end, never
// handed out again. Returns the new `used`; nothing changes for n = 0.
// In a region of 2 MiB pages the 4 KiB pages given back split the 2 MiB
// pages they lie in, and on a machine that maps guest pages through
// software (a hypervisor's shadow page tables) the first touch of each
// 4 KiB page of a split page then costs a trap again, several
// microseconds: for blocks read little afterwards, where pack would copy.
uint64_t trim_blocks(Arena* a, const LiveBlock* blocks, uint64_t n);

// Copies min(dst.len, src.len) bytes; overlapping ranges are handled in both
// directions.
void copy(MutBytes dst, Bytes src);

// Sets every byte of `dst` to `v`.
void fill(MutBytes dst, uint8_t v);

// ---------------------------------------------------------------------------
// Buffer: a growable array of fixed-size elements owning one whole region.
// The element size is not stored: callers pass it to every call that may grow
// the Buffer. An all-zero record is a valid empty Buffer of capacity 0.
// Every operation that fails returns false and leaves the Buffer unchanged.
// Callers may write elements past the length up to the capacity directly
// (and do, after checking the capacity themselves), so in builds that poison
// free room only the region's bytes past the capacity are poisoned.
struct Buffer {
  Arena region;       // base = element array, cap = region bytes, used stays 0
  uint64_t capacity;  // elements the region holds
  uint64_t length;    // elements in use
};
static_assert(sizeof(Buffer) == 40);

// Length 0, capacity max(count, 16), a fresh region of elem x capacity bytes
// that reads as zero (an untouched mapping: no page is written here).
// Returns false (Buffer empty, capacity 0) when the region cannot be made.
bool buffer_init(Buffer* b, uint64_t elem, uint64_t count);

// Makes room for n more elements: the new capacity is max(2 x capacity,
// length + n) in a new region, contents moved over. When the pages the
// region already maps hold the new capacity (a small Buffer's first page),
// the region stays and only grows its size, without a new mapping.
// Otherwise the system moves the region's pages to the larger one, which
// copies no byte; only a small region becoming one of 2 MiB pages, or one
// the system refuses to move, is copied. Either way the elements past the
// length read as zero afterwards. False, Buffer unchanged, when the region
// cannot be made (or elem x capacity overflows 64 bits).
bool buffer_reserve(Buffer* b, uint64_t elem, uint64_t n);

// Unmaps the region; capacity and length become 0.
void buffer_release(Buffer* b);

// Appends one u32 to a Buffer of 4-byte elements; false when it cannot grow.
bool buffer_push_u32(Buffer* b, uint32_t v);

// Appends one byte to a Buffer of bytes; false when it cannot grow.
bool buffer_push_byte(Buffer* b, uint8_t v);

// Appends n bytes copied from p (which may point into the Buffer itself) to a
// Buffer of bytes; n = 0 succeeds without touching the region.
bool buffer_append(Buffer* b, const uint8_t* p, uint64_t n);

// The elements in use of a Buffer of 4-byte elements (no copy).
U32s buffer_u32s(const Buffer* b);

// The bytes in use of a Buffer of bytes (no copy).
Bytes buffer_bytes(const Buffer* b);

// Appends zero bytes until the length is a multiple of n (n >= 1); false on
// the first append that fails (the bytes appended before it stay).
bool pad_to_multiple(Buffer* b, uint32_t n);

// ---------------------------------------------------------------------------
// Spare regions: regions their owners gave back, kept mapped for the next
// arena or Buffer they can hold, so that its pages are not faulted in (and
// zeroed by the kernel) a second time. A phase that ends gives its regions
// back; the next phase, or the next run of a benchmark, takes them. A region
// taken from the cache reads as zero exactly like a fresh one: when it is
// given back, every resident page of it that holds a nonzero byte is
// zero-filled (pages never touched are not resident and read as zero).
// The cache belongs to its creator (a command), which releases it at the end;
// a null cache is none, and every function then acts as its plain
// counterpart. A region with a file mapped into it (os::map_open) must be
// released, never given back.
inline constexpr uint32_t kSpareRegions = 64;

struct SpareRegion {
  uint8_t* base;  // first byte of the mapping
  uint64_t span;  // bytes mapped: whole pages, whole 2 MiB pages when large
  uint64_t huge;  // 1 when made for kHugePageBytes or more (2 MiB pages)
};
static_assert(sizeof(SpareRegion) == 24);

struct RegionCache {
  SpareRegion spare[kSpareRegions];
  uint64_t count;  // spare[0 .. count) are held
};

// arena_init with a region from the cache when one holds `size` bytes: the
// smallest such of the same page size (2 MiB pages from kHugePageBytes on);
// what it holds beyond the pages `size` needs stays in the cache. Otherwise
// a fresh region. False (record empty) as arena_init.
bool arena_init_from(RegionCache* cache, Arena* a, uint64_t size);

// Gives the arena's region to the cache (release when the cache is null or
// full) and zeroes all three fields.
void release_to(RegionCache* cache, Arena* a);

// buffer_init with its region from the cache as arena_init_from takes one.
bool buffer_init_from(RegionCache* cache, Buffer* b, uint64_t elem, uint64_t count);

// Gives the Buffer's region to the cache as release_to does; capacity and
// length become 0.
void buffer_release_to(RegionCache* cache, Buffer* b);

// Unmaps every region the cache holds; the cache is empty afterwards.
void region_cache_release(RegionCache* cache);

// ---------------------------------------------------------------------------
// Typed views: a Buffer holds elements of one type T, named at each call
// instead of passing sizeof(T) and reaching into region.base by hand. T is a
// plain record (trivially copyable); the region is page-aligned and element i
// starts at i x sizeof(T), so every element is aligned for T.

// The elements in use of a Buffer of T (no copy); valid until the Buffer
// grows or is released.
template <typename T>
struct Items {
  T* ptr;
  uint64_t len;
  T& operator[](uint64_t i) const { return ptr[i]; }
  T* begin() const { return ptr; }
  T* end() const { return ptr + len; }
};

template <typename T>
inline Items<T> items(const Buffer& b) {
  static_assert(std::is_trivially_copyable_v<T>);
  return Items<T>{reinterpret_cast<T*>(b.region.base), b.length};
}

// Element i (< length) of a Buffer of T.
template <typename T>
inline T* at(const Buffer& b, uint64_t i) {
  return reinterpret_cast<T*>(b.region.base) + i;
}

// buffer_init for elements of T.
template <typename T>
inline bool buffer_init(Buffer* b, uint64_t count) {
  return buffer_init(b, sizeof(T), count);
}

// buffer_reserve for elements of T. The room is tested here, so that the
// common case, room enough, makes no call.
template <typename T>
inline bool buffer_reserve(Buffer* b, uint64_t n) {
  return b->capacity - b->length >= n || buffer_reserve(b, sizeof(T), n);
}

// Appends a copy of v to a Buffer of T; false, Buffer unchanged, when it
// cannot grow. v may be an element of the Buffer itself: it is copied before
// a growth releases the old region.
template <typename T>
inline bool push(Buffer* b, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  T copy = v;
  if (b->length == b->capacity && !buffer_reserve(b, sizeof(T), 1)) return false;
  std::memcpy(b->region.base + b->length * sizeof(T), &copy, sizeof(T));
  b->length += 1;
  return true;
}

// ---------------------------------------------------------------------------
// Byte-string helpers shared by the whole compiler.

// Orders by unsigned bytes, then by length (shorter first): -1, 0 or 1.
int compare_bytes(Bytes a, Bytes b);

// The module name of a path: the part after the last '/' or '\', without a
// final ".zr" (lower case) when that part has at least 3 bytes. A slice of
// the path; may be empty.
Bytes base_name(Bytes path);

// The n bytes at p (0 <= n <= 8) as a little-endian number; 0 for n = 0.
uint64_t load_partial_word(const uint8_t* p, uint64_t n);

// The 0 to 8 bytes at p as a little-endian number, zero above them. Never
// reads a byte past p + n, which matters for names at the very end of a
// mapped region: a tail of 2 to 7 bytes is read as two loads of a fixed size
// that overlap inside it, whose common bytes agree. Inline, as are the hash
// and the short key below: the name lookups call them at every identifier,
// and a call costs more than the few loads themselves.
inline uint64_t load_tail(const uint8_t* p, uint64_t n) {
  if constexpr (std::endian::native != std::endian::little) return load_partial_word(p, n);
  if (n == 8) return load_u64(p);
  if (n >= 4) return uint64_t{load_u32(p)} | uint64_t{load_u32(p + n - 4)} << (8 * (n - 4));
  if (n >= 2) return uint64_t{load_u16(p)} | uint64_t{load_u16(p + n - 2)} << (8 * (n - 2));
  return n == 1 ? uint64_t{p[0]} : 0;
}

// One round of the text hash: a multiply and a fold of the high bits down.
inline uint64_t hash_mix(uint64_t x) {
  uint64_t y = x * 0xbf58476d1ce4e5b9ull;
  return y ^ (y >> 29);
}

// The 64-bit text hash of every hash table of the compiler. Reads only the
// bytes of the slice.
inline uint64_t hash_text(Bytes s) {
  uint64_t h = (s.len * 0x9e3779b97f4a7c15ull) ^ 0xcbf29ce484222325ull;
  uint64_t i = 0;
  for (; i + 8 <= s.len; i += 8) h = hash_mix(h ^ load_u64(s.ptr + i));
  if (i < s.len) h = hash_mix(h ^ load_tail(s.ptr + i, s.len - i));
  return h;
}

// A text of 1 to 8 bytes packed little-endian into a u64; 0 for any other
// length. Reads only the bytes of the slice.
inline uint64_t short_key(Bytes s) {
  if (s.len == 0 || s.len > 8) return 0;
  return load_tail(s.ptr, s.len);
}

// eq of slices of any length, compared a word at a time; what eq calls
// for texts longer than 8 bytes.
bool eq_long(Bytes a, Bytes b);

// True when both slices have the same length and the same bytes. Inline for
// the short case: most callers compare a name with a literal, whose packed
// word then folds to a constant. Reads only the bytes of the slices.
inline bool eq(Bytes a, Bytes b) {
  if (a.len != b.len) return false;
  if (a.len <= 8) return load_tail(a.ptr, a.len) == load_tail(b.ptr, b.len);
  return eq_long(a, b);
}

}  // namespace mem
