#pragma once

// How an in-window dialog or a pushed page was closed: by its accepting action (a save, a
// confirmation) or by anything else (cancel, the back arrow, Escape, a click beside it).
enum class DialogResult { Cancelled = 0, Accepted = 1 };
