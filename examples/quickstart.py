"""PyZemb quick start: the library version; later steps list devices and capture."""
import PyZemb

print("Zemb library", PyZemb.GetVersion())
