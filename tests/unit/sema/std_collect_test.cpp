// The embedded standard library as each target family sees it: a program
// that imports every module its target's library holds must get through the
// build's load and collect phases without printing anything, and the wasm
// host modules must declare the imports the wasm back end and the host
// supply. The phases run in-process with the state's target set, as the
// build pipeline runs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "driver/command_io.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "front/std_select.h"
#include "runtime/bufio.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/embed_cache.h"
#include "sema/diag.h"
#include "sema/types.h"
#include "temp_dir.h"

namespace sema_std_collect_test {
namespace {

using config::TargetKind;

constexpr TargetKind kAllTargets[] = {
    TargetKind::WindowsX64, TargetKind::LinuxX64,   TargetKind::LinuxArm64, TargetKind::LinuxRiscv64,
    TargetKind::MacosArm64, TargetKind::Wasm32,     TargetKind::Wasm64,
};

mem::Bytes bytes(const std::string& s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

std::string target_name(TargetKind kind) { return "target " + std::to_string(static_cast<uint32_t>(kind)); }

// Every module name that the embedded library holds for the target, once
// each, in table order.
std::vector<std::string> modules_of(TargetKind kind) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < front::kEmbeddedTextCount; i++) {
    std::string name(front::kEmbeddedTexts[i].name, front::kEmbeddedTexts[i].name_length);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (front::std_source(kind, bytes(name)).len == 0) continue;
    // The examples' float runtime has f16 forms; the examples states that
    // load it check for an x86-64 host, so on targets without f16 no
    // program of theirs reaches it.
    bool has_f16 = kind == TargetKind::WindowsX64 || kind == TargetKind::LinuxX64;
    if (name == "__zarn_floats" && !has_f16) continue;
    names.push_back(name);
  }
  return names;
}

// One build of main.zr (written to a fresh directory) through the load and
// collect phases for a target, with everything the phases printed.
class Build {
 public:
  Build(TargetKind kind, const std::string& main_text) : st_(new sema::CompileState) {
    std::memset(static_cast<void*>(st_), 0, sizeof *st_);
    st_->target = kind;
    st_->wasm32 = kind == TargetKind::Wasm32 ? 1 : 0;
    st_->std_override = TargetKind::WindowsX64;
    if (!dir_.ok()) return;
    std::string root = dir_.write("main.zr", main_text);

    uint8_t space[driver::kErrorBufferBytes];
    bufio::Writer w{};
    bufio::stderr_writer(&w, space, sizeof space);
    testing::internal::CaptureStderr();
    load_status = driver::load_phase(st_, bytes(root), &w);
    if (load_status == 0) collect_status = driver::collect_phase(st_, &w);
    printed = testing::internal::GetCapturedStderr();
  }
  ~Build() {
    sema::free_build(st_);
    delete st_;
  }
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;

  const sema::CompileState* st() const { return st_; }
  sema::CompileState* st() { return st_; }

  // The file index of the embedded module, or -1 when it was not loaded.
  int64_t std_file(const std::string& name) const {
    std::string path = "std/" + name + ".zr";
    for (uint32_t i = 0; i < st_->file_count; i++) {
      const front::SourceFile* f = front::file_at(st_, i);
      if (f->is_embedded && str(f->path) == path) return i;
    }
    return -1;
  }

  // The function row of a name declared in a file, or -1.
  int64_t fn_row(uint32_t file, const std::string& name) const {
    sema::DeclEntry e = sema::find_decl_in_module(st_, file, sema::kNamespaceDecls, bytes(name));
    if (e == sema::kNoEntry || st_->decl_index.kind[e] != static_cast<uint8_t>(sema::DeclKind::Fn)) return -1;
    return st_->decl_index.id[e];
  }

  std::string lib_name(uint32_t row) const {
    const sema::FnTable& fns = st_->decls.fns;
    return std::string(reinterpret_cast<const char*>(st_->lib_names.region.base) + fns.lib_offset[row],
                       fns.lib_length[row]);
  }

  std::string type_text(sema::TypeId t) const {
    mem::Buffer out{};
    sema::type_text(st_, t, false, &out);
    std::string s = str(mem::buffer_bytes(&out));
    mem::buffer_release(&out);
    return s;
  }

  // "<result>(<param>, ...)" of a function row.
  std::string signature(uint32_t row) const {
    const sema::FnTable& fns = st_->decls.fns;
    std::string s = type_text(fns.result[row]) + "(";
    for (uint32_t i = 0; i < fns.param_count[row]; i++) {
      if (i != 0) s += ", ";
      s += type_text(st_->decls.params.type[fns.first_param[row] + i]);
    }
    return s + ")";
  }

  int load_status = -1;
  int collect_status = -1;
  std::string printed;

 private:
  sema::CompileState* st_;
  test_support::TempDir dir_{"zarn_std_collect_"};
};

TEST(StdCollect, EveryModuleOfEachTargetLoadsAndCollectsCleanly) {
  const std::vector<std::string> basic = {"io", "fmt", "mem", "bufio", "sha256"};
  for (TargetKind kind : kAllTargets) {
    SCOPED_TRACE(target_name(kind));
    std::vector<std::string> modules = modules_of(kind);
    for (const std::string& name : basic) {
      EXPECT_NE(std::find(modules.begin(), modules.end(), name), modules.end()) << name;
    }
    // The host modules belong to the wasm family alone.
    bool wasm = config::is_wasm_target(kind);
    for (const char* name : {"host", "intrin"}) {
      EXPECT_EQ(std::find(modules.begin(), modules.end(), name) != modules.end(), wasm) << name;
    }

    std::string src;
    for (const std::string& name : modules) src += "use " + name + ";\n";
    src += "i32 main() { ret 0; }\n";
    Build b(kind, src);
    EXPECT_EQ(b.load_status, 0) << src;
    EXPECT_EQ(b.collect_status, 0) << src;
    EXPECT_EQ(b.printed, "");

    // Each module was loaded once, from the text chosen for this target
    // (the family's own io and mem, not the common ones).
    for (const std::string& name : modules) {
      int64_t file = b.std_file(name);
      ASSERT_GE(file, 0) << name;
      EXPECT_EQ(str(front::file_at(b.st(), static_cast<uint32_t>(file))->text),
                str(front::std_source(kind, bytes(name))))
          << name;
    }
    const sema::FnTable& fns = b.st()->decls.fns;
    ASSERT_GT(fns.count, 0u);
    for (uint32_t r = 0; r < fns.count; r++) EXPECT_TRUE(fns.ready[r]) << "function row " << r;
  }
}

TEST(StdCollect, WasmHostModulesDeclareTheirImports) {
  struct Row {
    const char* module;
    const char* name;
    const char* signature;
  };
  const Row rows[] = {
      {"host", "read_input", "usz(*u8, usz)"},
      {"host", "write_output", "nul(*u8, usz)"},
      {"host", "write_error", "nul(*u8, usz)"},
      {"host", "exit", "nul(i32)"},
      {"intrin", "memory_grow", "usz(usz)"},
      {"intrin", "memory_size", "usz()"},
      {"intrin", "memory_copy", "nul(*u8, *u8, usz)"},
      {"intrin", "memory_fill", "nul(*u8, u32, usz)"},
      {"intrin", "heap_base", "usz()"},
  };
  for (TargetKind kind : {TargetKind::Wasm32, TargetKind::Wasm64}) {
    SCOPED_TRACE(target_name(kind));
    Build b(kind, "use host;\nuse intrin;\ni32 main() { ret 0; }\n");
    ASSERT_EQ(b.load_status, 0) << b.printed;
    ASSERT_EQ(b.collect_status, 0) << b.printed;
    EXPECT_EQ(b.printed, "");
    const sema::FnTable& fns = b.st()->decls.fns;
    uint64_t host_module_fns = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.module) + "." + row.name);
      int64_t file = b.std_file(row.module);
      ASSERT_GE(file, 0);
      int64_t r = b.fn_row(static_cast<uint32_t>(file), row.name);
      ASSERT_GE(r, 0);
      EXPECT_TRUE(fns.pub[r]);
      EXPECT_TRUE(fns.imported[r]);
      EXPECT_TRUE(fns.ready[r]);
      EXPECT_EQ(b.lib_name(static_cast<uint32_t>(r)), std::string(row.module) == "host" ? "host.dll" : "wasm.dll");
      EXPECT_EQ(b.signature(static_cast<uint32_t>(r)), row.signature);
    }
    // Nothing beyond the table: the two modules hold only these imports.
    for (uint32_t r = 0; r < fns.count; r++) {
      if (fns.module[r] != 0) host_module_fns++;
    }
    EXPECT_EQ(host_module_fns, std::size(rows));
  }
}

TEST(StdCollect, HostModulesAreNotFoundOutsideWasm) {
  for (TargetKind kind : {TargetKind::WindowsX64, TargetKind::LinuxX64, TargetKind::LinuxArm64,
                          TargetKind::LinuxRiscv64, TargetKind::MacosArm64}) {
    SCOPED_TRACE(target_name(kind));
    Build b(kind, "use host;\nuse intrin;\ni32 main() { ret 0; }\n");
    EXPECT_EQ(b.load_status, 1);
    EXPECT_NE(b.printed.find("error: module `host` not found"), std::string::npos) << b.printed;
    EXPECT_NE(b.printed.find("error: module `intrin` not found"), std::string::npos) << b.printed;
  }
}

// The body checker of the native targets accepts every function of every
// module the target's library holds: each body is checked on a private copy
// of the state, as the compile loop does, and none may leave a diagnostic.
TEST(StdCollect, EveryFunctionOfEachNativeTargetChecksCleanly) {
  for (TargetKind kind : {TargetKind::WindowsX64, TargetKind::LinuxX64, TargetKind::LinuxArm64,
                          TargetKind::LinuxRiscv64, TargetKind::MacosArm64}) {
    SCOPED_TRACE(target_name(kind));
    std::string src;
    for (const std::string& name : modules_of(kind)) src += "use " + name + ";\n";
    src += "i32 main() { ret 0; }\n";
    Build b(kind, src);
    ASSERT_EQ(b.load_status, 0) << b.printed;
    ASSERT_EQ(b.collect_status, 0) << b.printed;

    sema::EmbedCache cache{};
    ASSERT_TRUE(sema::embed_cache_init(&cache));
    b.st()->embed_cache = &cache;
    sema::CompileState copy;
    check::private_state_copy(&copy, b.st());
    check::FnCtx ctx{};
    ASSERT_TRUE(check::fn_ctx_init(&ctx, &copy));
    const sema::FnTable& fns = b.st()->decls.fns;
    uint32_t checked = 0;
    for (uint32_t r = 0; r < fns.count; r++) {
      if (!check::fn_has_checkable_body(b.st(), r)) continue;
      checked++;
      bool ok = check::check_function(&ctx, r);
      std::string messages;
      const front::Diagnostics& d = copy.diagnostics;
      for (uint64_t i = 0; i < front::diagnostic_count(&d); i++) {
        messages += str(front::diagnostic_message(&copy, i)) + "\n";
      }
      EXPECT_TRUE(ok) << "function row " << r << ": " << messages;
      EXPECT_EQ(messages, "") << "function row " << r;
    }
    check::fn_ctx_free(&ctx);
    sema::embed_cache_free(&cache);
    b.st()->embed_cache = nullptr;
    // Every module holds functions with bodies: a filter that skipped them
    // all would pass vacuously.
    EXPECT_GT(checked, 20u);
  }
}

}  // namespace
}  // namespace sema_std_collect_test
