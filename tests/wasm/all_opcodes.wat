;; Every instruction of the wasm disassembler's seven opcode texts, with
;; immediates of every shape (block types, label tables, call_indirect on
;; two tables, offsets and alignments, constants, names of imported
;; globals). Assembled with `wat2wasm --enable-threads --no-check --debug-names`: the
;; operand stack is not balanced, only the encodings matter.
(module
  (type $v (func))
  (type $ii (func (param i32 i64) (result f32)))
  (import "env" "memory" (memory 1 2 shared))
  (import "env" "g0" (global $g0 (mut i32)))
  (import "env" "print" (func $print (param i32)))
  (table $t0 2 funcref)
  (table $t1 1 funcref)
  (global $g1 (mut i64) (i64.const 0))
  (data $d0 "abc")
  (export "run" (func $run))
  (export "g1" (global $g1))
  (func $helper (type $ii) (local f64 f64 i32)
    i32.const 0)
  (func $run (local i32) (local i64 i64 i64)
    block
    end
    block (result i32)
    end
    loop (result f64)
    end
    block (type $ii)
    end
    if
      nop
    else
      nop
    end
    br 0
    br_if 1
    br_table 0 1 2
    br_table 0
    call $print
    call $helper
    call 7
    call_indirect $t0 (type $v)
    call_indirect $t1 (type $ii)
    local.get 0
    local.set 1
    local.tee 2
    global.get $g0
    global.set $g1
    global.get 5
    i32.const 42
    i32.const -1
    i32.const 2147483647
    i32.const -2147483648
    i64.const 4294967295
    i64.const -9223372036854775808
    i64.const 0
    f32.const 1.0
    f32.const -0.0
    f64.const 0.0
    f64.const 3.5
    memory.init $d0
    data.drop $d0
    unreachable
    nop
    drop
    select
    return
    i32.eqz
    i32.eq
    i32.ne
    i32.lt_s
    i32.lt_u
    i32.gt_s
    i32.gt_u
    i32.le_s
    i32.le_u
    i32.ge_s
    i32.ge_u
    i64.eqz
    i64.eq
    i64.ne
    i64.lt_s
    i64.lt_u
    i64.gt_s
    i64.gt_u
    i64.le_s
    i64.le_u
    i64.ge_s
    i64.ge_u
    f32.eq
    f32.ne
    f32.lt
    f32.gt
    f32.le
    f32.ge
    f64.eq
    f64.ne
    f64.lt
    f64.gt
    f64.le
    f64.ge
    i32.clz
    i32.ctz
    i32.popcnt
    i32.add
    i32.sub
    i32.mul
    i32.div_s
    i32.div_u
    i32.rem_s
    i32.rem_u
    i32.and
    i32.or
    i32.xor
    i32.shl
    i32.shr_s
    i32.shr_u
    i32.rotl
    i32.rotr
    i64.clz
    i64.ctz
    i64.popcnt
    i64.add
    i64.sub
    i64.mul
    i64.div_s
    i64.div_u
    i64.rem_s
    i64.rem_u
    i64.and
    i64.or
    i64.xor
    i64.shl
    i64.shr_s
    i64.shr_u
    i64.rotl
    i64.rotr
    f32.abs
    f32.neg
    f32.ceil
    f32.floor
    f32.trunc
    f32.nearest
    f32.sqrt
    f32.add
    f32.sub
    f32.mul
    f32.div
    f32.min
    f32.max
    f32.copysign
    f64.abs
    f64.neg
    f64.ceil
    f64.floor
    f64.trunc
    f64.nearest
    f64.sqrt
    f64.add
    f64.sub
    f64.mul
    f64.div
    f64.min
    f64.max
    f64.copysign
    i32.wrap_i64
    i32.trunc_f32_s
    i32.trunc_f32_u
    i32.trunc_f64_s
    i32.trunc_f64_u
    i64.extend_i32_s
    i64.extend_i32_u
    i64.trunc_f32_s
    i64.trunc_f32_u
    i64.trunc_f64_s
    i64.trunc_f64_u
    f32.convert_i32_s
    f32.convert_i32_u
    f32.convert_i64_s
    f32.convert_i64_u
    f32.demote_f64
    f64.convert_i32_s
    f64.convert_i32_u
    f64.convert_i64_s
    f64.convert_i64_u
    f64.promote_f32
    i32.reinterpret_f32
    i64.reinterpret_f64
    f32.reinterpret_i32
    f64.reinterpret_i64
    i32.extend8_s
    i32.extend16_s
    i64.extend8_s
    i64.extend16_s
    i64.extend32_s
    i32.trunc_sat_f32_s
    i32.trunc_sat_f32_u
    i32.trunc_sat_f64_s
    i32.trunc_sat_f64_u
    i64.trunc_sat_f32_s
    i64.trunc_sat_f32_u
    i64.trunc_sat_f64_s
    i64.trunc_sat_f64_u
    memory.copy
    memory.fill
    memory.size
    memory.grow
    atomic.fence
    i32.load offset=0
    i64.load offset=8
    f32.load offset=16
    f64.load offset=4096
    i32.load8_s offset=0
    i32.load8_u offset=8
    i32.load16_s offset=16
    i32.load16_u offset=4096
    i64.load8_s offset=0
    i64.load8_u offset=8
    i64.load16_s offset=16
    i64.load16_u offset=4096
    i64.load32_s offset=0
    i64.load32_u offset=8
    i32.store offset=16
    i64.store offset=4096
    f32.store offset=0
    f64.store offset=8
    i32.store8 offset=16
    i32.store16 offset=4096
    i64.store8 offset=0
    i64.store16 offset=8
    i64.store32 offset=16
    memory.atomic.notify offset=4096
    memory.atomic.wait32 offset=0
    memory.atomic.wait64 offset=8
    i32.atomic.load offset=16
    i64.atomic.load offset=4096
    i32.atomic.load8_u offset=0
    i32.atomic.load16_u offset=8
    i64.atomic.load8_u offset=16
    i64.atomic.load16_u offset=4096
    i64.atomic.load32_u offset=0
    i32.atomic.store offset=8
    i64.atomic.store offset=16
    i32.atomic.store8 offset=4096
    i32.atomic.store16 offset=0
    i64.atomic.store8 offset=8
    i64.atomic.store16 offset=16
    i64.atomic.store32 offset=4096
    i32.atomic.rmw.add offset=0
    i64.atomic.rmw.add offset=8
    i32.atomic.rmw8.add_u offset=16
    i32.atomic.rmw16.add_u offset=4096
    i64.atomic.rmw8.add_u offset=0
    i64.atomic.rmw16.add_u offset=8
    i64.atomic.rmw32.add_u offset=16
    i32.atomic.rmw.sub offset=4096
    i64.atomic.rmw.sub offset=0
    i32.atomic.rmw8.sub_u offset=8
    i32.atomic.rmw16.sub_u offset=16
    i64.atomic.rmw8.sub_u offset=4096
    i64.atomic.rmw16.sub_u offset=0
    i64.atomic.rmw32.sub_u offset=8
    i32.atomic.rmw.and offset=16
    i64.atomic.rmw.and offset=4096
    i32.atomic.rmw8.and_u offset=0
    i32.atomic.rmw16.and_u offset=8
    i64.atomic.rmw8.and_u offset=16
    i64.atomic.rmw16.and_u offset=4096
    i64.atomic.rmw32.and_u offset=0
    i32.atomic.rmw.or offset=8
    i64.atomic.rmw.or offset=16
    i32.atomic.rmw8.or_u offset=4096
    i32.atomic.rmw16.or_u offset=0
    i64.atomic.rmw8.or_u offset=8
    i64.atomic.rmw16.or_u offset=16
    i64.atomic.rmw32.or_u offset=4096
    i32.atomic.rmw.xor offset=0
    i64.atomic.rmw.xor offset=8
    i32.atomic.rmw8.xor_u offset=16
    i32.atomic.rmw16.xor_u offset=4096
    i64.atomic.rmw8.xor_u offset=0
    i64.atomic.rmw16.xor_u offset=8
    i64.atomic.rmw32.xor_u offset=16
    i32.atomic.rmw.xchg offset=4096
    i64.atomic.rmw.xchg offset=0
    i32.atomic.rmw8.xchg_u offset=8
    i32.atomic.rmw16.xchg_u offset=16
    i64.atomic.rmw8.xchg_u offset=4096
    i64.atomic.rmw16.xchg_u offset=0
    i64.atomic.rmw32.xchg_u offset=8
    i32.atomic.rmw.cmpxchg offset=16
    i64.atomic.rmw.cmpxchg offset=4096
    i32.atomic.rmw8.cmpxchg_u offset=0
    i32.atomic.rmw16.cmpxchg_u offset=8
    i64.atomic.rmw8.cmpxchg_u offset=16
    i64.atomic.rmw16.cmpxchg_u offset=4096
    i64.atomic.rmw32.cmpxchg_u offset=0
    i32.load align=1
    i64.load offset=3 align=2)
)
