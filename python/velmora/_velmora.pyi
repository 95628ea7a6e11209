# The compiled half of velmora; velmora.render is the public way in.
import builtins
from typing import Any, Dict, List, Optional

__version__: str

class Error(Exception):
    """A render that failed; the message is velmora-convert's."""

class MidiError(Error):
    """A MIDI file that cannot be read or has nothing to play."""

class SoundFontError(Error):
    """A SoundFont that cannot be read, or none found."""

class ValueError(Error, builtins.ValueError):
    """A value velmora-convert refuses for one of its options."""

def render(source: Optional[str], data: Optional[bytes], name: str, arguments: List[str]) -> Dict[str, Any]:
    """Renders one MIDI file with velmora-convert's options; releases the GIL while it renders."""
