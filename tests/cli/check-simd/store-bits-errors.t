# simd.store_bits: argument count, access modes, the buffer's type, the
# position's conversion and the mask's kind, width and lane count.
args: ir --simd=scalar t.zr
status: 1
=== file t.zr
nul count(m8x16 m) { [4]u8 buf; simd.store_bits(wr buf, m); }
nul modes(m8x16 m) { [4]u8 buf; simd.store_bits(wr buf, 0, wr m); }
nul buffer_type(m8x16 m) { [4]u16 buf; simd.store_bits(wr buf, 0, m); }
nul position(m8x16 m) { [4]u8 buf; simd.store_bits(wr buf, 1.5, m); }
nul vector(u8x16 v) { [4]u8 buf; simd.store_bits(wr buf, 0, v); }
nul agnostic(m8xw m) { [4]u8 buf; simd.store_bits(wr buf, 0, m); }
nul three(m32x3 m) { [4]u8 buf; simd.store_bits(wr buf, 0, m); }
nul fine(m8x16 m, m32x4 k, wr []u8 dst) { [4]u8 buf; simd.store_bits(wr buf, 1, m); simd.store_bits(wr dst, 3, k); }
i32 main() { ret 0; }
=== stdout
fn t.fine
  %1 param w0
  %2 param w1
  %3 param w2
  %4 param w3
  %5 var var3 words 1
  %6 zerov var3 words 1
  %7 addrv var3
  %8 leni 4
  %9 var var4 words 1
  %10 stv var4 %7 u64
  %11 const 1
  %12 var var5 words 1
  %13 stv var5 %11 u64
  %14 const 0
  %15 ldv var0 m8x16
  %16 load %15 u8
  %17 const 7
  %18 bin >> u64 %16 %17
  %19 bin | u64 %14 %18
  %20 ldv var0 m8x16
  %21 addi %20 1
  %22 load %21 u8
  %23 const 7
  %24 bin >> u64 %22 %23
  %25 const 1
  %26 bin << u64 %24 %25
  %27 bin | u64 %19 %26
  %28 ldv var0 m8x16
  %29 addi %28 2
  %30 load %29 u8
  %31 const 7
  %32 bin >> u64 %30 %31
  %33 const 2
  %34 bin << u64 %32 %33
  %35 bin | u64 %27 %34
  %36 ldv var0 m8x16
  %37 addi %36 3
  %38 load %37 u8
  %39 const 7
  %40 bin >> u64 %38 %39
  %41 const 3
  %42 bin << u64 %40 %41
  %43 bin | u64 %35 %42
  %44 ldv var0 m8x16
  %45 addi %44 4
  %46 load %45 u8
  %47 const 7
  %48 bin >> u64 %46 %47
  %49 const 4
  %50 bin << u64 %48 %49
  %51 bin | u64 %43 %50
  %52 ldv var0 m8x16
  %53 addi %52 5
  %54 load %53 u8
  %55 const 7
  %56 bin >> u64 %54 %55
  %57 const 5
  %58 bin << u64 %56 %57
  %59 bin | u64 %51 %58
  %60 ldv var0 m8x16
  %61 addi %60 6
  %62 load %61 u8
  %63 const 7
  %64 bin >> u64 %62 %63
  %65 const 6
  %66 bin << u64 %64 %65
  %67 bin | u64 %59 %66
  %68 ldv var0 m8x16
  %69 addi %68 7
  %70 load %69 u8
  %71 const 7
  %72 bin >> u64 %70 %71
  %73 const 7
  %74 bin << u64 %72 %73
  %75 bin | u64 %67 %74
  %76 ldv var0 m8x16
  %77 addi %76 8
  %78 load %77 u8
  %79 const 7
  %80 bin >> u64 %78 %79
  %81 const 8
  %82 bin << u64 %80 %81
  %83 bin | u64 %75 %82
  %84 ldv var0 m8x16
  %85 addi %84 9
  %86 load %85 u8
  %87 const 7
  %88 bin >> u64 %86 %87
  %89 const 9
  %90 bin << u64 %88 %89
  %91 bin | u64 %83 %90
  %92 ldv var0 m8x16
  %93 addi %92 10
  %94 load %93 u8
  %95 const 7
  %96 bin >> u64 %94 %95
  %97 const 10
  %98 bin << u64 %96 %97
  %99 bin | u64 %91 %98
  %100 ldv var0 m8x16
  %101 addi %100 11
  %102 load %101 u8
  %103 const 7
  %104 bin >> u64 %102 %103
  %105 const 11
  %106 bin << u64 %104 %105
  %107 bin | u64 %99 %106
  %108 ldv var0 m8x16
  %109 addi %108 12
  %110 load %109 u8
  %111 const 7
  %112 bin >> u64 %110 %111
  %113 const 12
  %114 bin << u64 %112 %113
  %115 bin | u64 %107 %114
  %116 ldv var0 m8x16
  %117 addi %116 13
  %118 load %117 u8
  %119 const 7
  %120 bin >> u64 %118 %119
  %121 const 13
  %122 bin << u64 %120 %121
  %123 bin | u64 %115 %122
  %124 ldv var0 m8x16
  %125 addi %124 14
  %126 load %125 u8
  %127 const 7
  %128 bin >> u64 %126 %127
  %129 const 14
  %130 bin << u64 %128 %129
  %131 bin | u64 %123 %130
  %132 ldv var0 m8x16
  %133 addi %132 15
  %134 load %133 u8
  %135 const 7
  %136 bin >> u64 %134 %135
  %137 const 15
  %138 bin << u64 %136 %137
  %139 bin | u64 %131 %138
  %140 var var6 words 1
  %141 stv var6 %139 u64
  %142 ldv var4 u64
  %143 ldv var5 u64
  %144 const 2
  %145 bin * u64 %143 %144
  %146 elem %142 %145 size 1
  %147 ldv var6 u64
  %148 const 255
  %149 bin & u64 %147 %148
  %150 store %146 %149 u8
  %151 ldv var4 u64
  %152 ldv var5 u64
  %153 const 2
  %154 bin * u64 %152 %153
  %155 const 1
  %156 bin + u64 %154 %155
  %157 elem %151 %156 size 1
  %158 ldv var6 u64
  %159 const 8
  %160 bin >> u64 %158 %159
  %161 const 255
  %162 bin & u64 %160 %161
  %163 store %157 %162 u8
  %164 ldv var2 []u8
  %165 hi
  %166 var var7 words 1
  %167 stv var7 %164 u64
  %168 const 3
  %169 var var8 words 1
  %170 stv var8 %168 u64
  %171 const 0
  %172 ldv var1 m32x4
  %173 load %172 u32
  %174 const 31
  %175 bin >> u64 %173 %174
  %176 bin | u64 %171 %175
  %177 ldv var1 m32x4
  %178 addi %177 4
  %179 load %178 u32
  %180 const 31
  %181 bin >> u64 %179 %180
  %182 const 1
  %183 bin << u64 %181 %182
  %184 bin | u64 %176 %183
  %185 ldv var1 m32x4
  %186 addi %185 8
  %187 load %186 u32
  %188 const 31
  %189 bin >> u64 %187 %188
  %190 const 2
  %191 bin << u64 %189 %190
  %192 bin | u64 %184 %191
  %193 ldv var1 m32x4
  %194 addi %193 12
  %195 load %194 u32
  %196 const 31
  %197 bin >> u64 %195 %196
  %198 const 3
  %199 bin << u64 %197 %198
  %200 bin | u64 %192 %199
  %201 var var9 words 1
  %202 stv var9 %200 u64
  %203 ldv var7 u64
  %204 ldv var8 u64
  %205 const 4
  %206 bin * u64 %204 %205
  %207 const 3
  %208 bin >> u64 %206 %207
  %209 elem %203 %208 size 1
  %210 var var10 words 1
  %211 stv var10 %209 u64
  %212 ldv var8 u64
  %213 const 4
  %214 bin * u64 %212 %213
  %215 const 7
  %216 bin & u64 %214 %215
  %217 var var11 words 1
  %218 stv var11 %216 u64
  %219 ldv var10 u64
  %220 load %219 u8
  %221 const 15
  %222 ldv var11 u64
  %223 bin << u64 %221 %222
  %224 un not %223
  %225 bin & u64 %220 %224
  %226 ldv var9 u64
  %227 ldv var11 u64
  %228 bin << u64 %226 %227
  %229 bin | u64 %225 %228
  %230 var var12 words 1
  %231 stv var12 %229 u64
  %232 ldv var10 u64
  %233 ldv var12 u64
  %234 store %232 %233 u8
  %235 scope slots 0
  %236 ret
fn t.main
  %1 const 0
  %2 ret %1
=== stderr
t.zr:1:48: error: `simd.store_bits` takes 3 arguments, found 2
t.zr:2:63: error: `simd.store_bits` takes access modes only on its first argument
t.zr:3:59: error: expected `[]u8`, found `[4]u16`
t.zr:4:60: error: expected `usz`, found a float
t.zr:5:61: error: `simd.store_bits` needs a mask, found `u8x16`
t.zr:6:50: error: `simd.store_bits` of a width-agnostic type depends on the lane count; use a fixed width such as `i8x32`
t.zr:7:48: error: `simd.store_bits` needs a mask of 2, 4, 8, ... lanes, found `m32x3`
