"""A viewer in the browser: `python -m zemb.viewer` (or `zemb-viewer`) serves a local page that opens
devices, captures once or continuously, and shows the image, maps and point cloud with every capture
option at hand. docs/viewer.md describes the page."""
