"""Which camera library this process drives: the virtual one bundled with PyZemb, or a vendor's."""
from __future__ import annotations

import ctypes
import os

import PyZemb  # noqa: F401  (the module loads the library this looks up)

LIBRARY_NAME = "libZemb.so.1"
_RTLD_DI_LINKMAP = 2


class _LinkMap(ctypes.Structure):
    # The head of glibc's struct link_map, public in <link.h>.
    _fields_ = [("l_addr", ctypes.c_void_p), ("l_name", ctypes.c_char_p)]


def library_path() -> str:
    """The file of the libZemb.so.1 that PyZemb loaded, as the dynamic loader found it: the bundled virtual
    library unless LD_LIBRARY_PATH names a folder holding another one."""
    # The loader matches the name against the objects already loaded and opens nothing new.
    loaded = ctypes.CDLL(LIBRARY_NAME, mode=os.RTLD_NOLOAD | os.RTLD_LAZY)
    link_map = ctypes.POINTER(_LinkMap)()
    libc = ctypes.CDLL(None)
    if libc.dlinfo(ctypes.c_void_p(loaded._handle), _RTLD_DI_LINKMAP, ctypes.byref(link_map)) != 0:
        raise OSError(f"the dynamic loader cannot say where {LIBRARY_NAME} was loaded from")
    name: bytes = link_map.contents.l_name
    return os.path.realpath(os.fsdecode(name))
