# One import per module and field: a second declaration with another wasm
# type would call it with the wrong arguments.
args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr b.zr
status: 1
=== file a.zr
use b;
@lib("env") ext nul f(i32 x);
nul main() {
    f(1);
    b.g();
}
=== file b.zr
@lib("env") ext nul f(i64 x);
pub nul g() { f(2); }
=== stderr
b.zr:1:21: error: the import `env.f` is declared with another wasm type than its first declaration
