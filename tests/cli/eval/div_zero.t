# A zero divisor ends the run with the fault divide.
args: eval t.zr div 1 0
status: 1
=== file t.zr from basic.zr
=== stdout
fault divide
