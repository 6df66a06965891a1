// archive -o <out.a|out.lib> <object>...: packs object files from disk into
// one archive. The files are sized first, so that one region holds every
// member's bytes and the member records; the archive itself is made by
// build_archive in a region of its own. Neither is released: the process
// ends with the command.
#include "driver/commands.h"
#include "driver/source.h"
#include "image/ar.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace driver {

namespace {

// Room per member for its ArchiveMember record (32 bytes) and alignment.
inline constexpr uint64_t kMemberRoom = 40;
inline constexpr uint64_t kSpareRoom = 4096;

int cannot(mem::Bytes path, mem::Bytes what) {
  io::eprint(mem::lit("zarn: "));
  io::eprint(path);
  io::eprint(what);
  return 2;
}

int cannot_read(mem::Bytes path) { return cannot(path, mem::lit(": cannot read the file\n")); }

// The base name of a path, extension kept.
mem::Bytes member_name(mem::Bytes path) {
  uint64_t start = 0;
  for (uint64_t i = 0; i < path.len; i++) {
    if (path.ptr[i] == '/' || path.ptr[i] == '\\') start = i + 1;
  }
  return mem::Bytes{path.ptr + start, path.len - start};
}

}  // namespace

int cmd_archive(mem::Bytes output, const mem::Bytes* objects, uint64_t count) {
  image::ArchiveKind kind = image::ArchiveKind::Gnu;
  if (!image::archive_kind(output, &kind)) {
    io::eprint(mem::lit("zarn: `archive` writes `-o <file>.a` (GNU format) or `-o <file>.lib` (Windows format)\n"));
    return 2;
  }
  if (count == 0) {
    io::eprint(mem::lit("usage: zarn1 archive -o <out.a|out.lib> <object>...\n"));
    return 2;
  }
  uint64_t total = 0;
  for (uint64_t i = 0; i < count; i++) {
    os::File f{};
    if (os::open_file(objects[i], &f) != os::Open::ok) return cannot_read(objects[i]);
    total += os::read_room(&f);
    os::close_file(&f);
  }
  mem::Arena region{};
  if (!mem::arena_init(&region, total + kMemberRoom * count + kSpareRoom)) {
    io::eprint_out_of_memory();
    return 2;
  }
  mem::MutBytes records = mem::alloc(&region, count * sizeof(image::ArchiveMember), alignof(image::ArchiveMember));
  auto* members = reinterpret_cast<image::ArchiveMember*>(records.ptr);
  for (uint64_t i = 0; i < count; i++) {
    mem::Bytes data{};
    if (!os::read_file(objects[i], &region, &data)) return cannot_read(objects[i]);
    members[i] = image::ArchiveMember{member_name(objects[i]), data};
  }
  mem::Bytes bytes{};
  int status = image::build_archive(kind, members, count, &bytes);
  if (status != 0) return status;
  os::WriteFailure failure;
  if (os::write_file_with_mode(output, bytes, false, &failure)) return 0;
  if (failure.dir_len == 0) return cannot(output, mem::lit(": cannot write the file\n"));
  report_write_error(output, &failure);
  return 2;
  return 0;
}

}  // namespace driver
