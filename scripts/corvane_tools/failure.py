"""How a run ends early: a Failure is one line for the user and exit 2; an
Interrupted is a signal's exit status (130, 143)."""
import unicodedata


class Failure(Exception):
    """A step that failed; the message says what and where."""


class Interrupted(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


def describe(error):
    """An OSError as 'reason (path)', the path being the file it was about."""
    reason = error.strerror or str(error)
    if error.filename is None:
        return reason
    where = error.filename if error.filename2 is None else f"{error.filename} -> {error.filename2}"
    return f"{reason} ({where})"



def shown(text):
    """TEXT with its control characters as '?', for a message of one line."""
    return "".join("?" if unicodedata.category(letter) == "Cc" else letter for letter in text)


def has_control(text):
    return any(unicodedata.category(letter) == "Cc" for letter in text)
