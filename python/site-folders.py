# Prints where a Python package goes under an install prefix, relative to
# it, as this interpreter looks for it: first under the prefix /usr (a
# system package), then under any other prefix (cmake --install). Debian's
# interpreter looks in lib/python3/dist-packages of /usr and in
# lib/python3.X/dist-packages of /usr/local; others in their platlib.
import sysconfig

def relative(scheme, base):
    path = sysconfig.get_path("platlib", scheme, vars={"base": base, "platbase": base})
    return path[len(base):].lstrip("/") if path.startswith(base + "/") else path.lstrip("/")

schemes = sysconfig.get_scheme_names()
if "deb_system" in schemes:
    print(relative("deb_system", "/usr"))
    print(relative(sysconfig.get_default_scheme(), "/usr").removeprefix("local/"))
else:
    print(relative("posix_prefix", "/usr"))
    print(relative("posix_prefix", "/usr"))
