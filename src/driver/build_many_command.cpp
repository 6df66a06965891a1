// build-many <manifest> <results> [<test image>]: one build per manifest
// line, each as `build -o <output> <source>` run in the job's directory with
// standard error in the job's log, and one result line per manifest line.
// The command's options apply to every job. The command ends with 0
// whatever the jobs' statuses: they are in the results file.
#include <cstring>

#include "driver/command_io.h"
#include "driver/commands.h"
#include "driver/pipeline.h"
#include "driver/source.h"
#include "driver/test_image_step.h"
#include "driver/dispatch.h"
#include "examples/build_many.h"
#include "examples/case_audit.h"
#include "ir/image.h"
#include "runtime/os.h"
#include "sema/compile_state.h"

namespace driver {

using mem::Bytes;

namespace {

// One job: the build of the line's source into its output with a fresh
// state and image, released again. A built output is marked read-only; a
// marked case built for Windows x86-64 is audited before the records go.
int build_job(const examples::ManifestLine* line, examples::CaseAudit* audit, examples::CaseNumber number,
              config::TargetKind kind, const config::BuildOptions* options) {
  sema::CompileState state;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  ir::Image image{};
  BuildRequest request{line->source, true, line->output, kind,  false, false,
                       options,      false, Bytes{nullptr, 0}, false, Bytes{nullptr, 0}};
  int status = build_program_into(&state, &request, &image);
  if (status == 0) os::mark_read_only(line->output);
  if (status == 0 && line->marked && kind == config::TargetKind::WindowsX64) {
    examples::audit_case(audit, &state, &image, number);
  }
  ir::image_free(&image);
  sema::free_build(&state);
  return status;
}

}  // namespace

int cmd_build_many(Bytes manifest, Bytes results, bool has_image, Bytes image_path, config::TargetKind kind,
                   const config::BuildOptions* options) {
  examples::BuildManyIo io{};
  if (!examples::open_manifest(&io, manifest, results)) {
    report_os_error(manifest);
    return 2;
  }
  examples::CaseAudit audit{};
  if (!examples::audit_init(&audit)) return out_of_memory();
  examples::ManifestLine line{};
  for (examples::CaseNumber number = 0; examples::next_manifest_line(&io, &line); number++) {
    uint32_t code = examples::enter_job(&io, &line);
    int status = code == 0 ? build_job(&line, &audit, number, kind, options) : 0;
    examples::leave_job(&io);
    examples::write_result_line(&io, code, static_cast<uint32_t>(status));
  }
  if (!has_image || kind != config::TargetKind::WindowsX64) return 0;
  // The image path, like the jobs' paths, is resolved against the directory
  // the command started in. An image that cannot be written or compiled
  // ends the command with its status.
  return write_test_image(&audit, image_path, options);
}

}  // namespace driver
