#!/bin/sh
# check-pe.sh OBJDUMP FILE FORMAT: FILE must be a PE image of FORMAT (pei-x86-64 or pei-i386)
# that imports no mingw runtime DLL, so it runs on a bare Windows with nothing installed beside it.
objdump=$1
file=$2
want=$3
format=$("$objdump" -f "$file" | sed -n 's/.*file format //p')
dlls=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
echo "$file: $format; imports: $dlls"
[ "$format" = "$want" ] || { echo "expected $want"; exit 1; }
case " $dlls" in
  *" lib"*) echo "imports a mingw runtime DLL"; exit 1 ;;
esac
exit 0
