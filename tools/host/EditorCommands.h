// The editor commands of tessarine-host: a screenshot of the plug-in's editor
// window, an open/idle/close cycle for leak and stale-window checks, and a
// live session that idles a top-level editor while an audio thread plays in
// real time, for driving the editor with real pointer events. All reach the
// editor only through the plug-in's exported entry point and the VST 2.4
// editor opcodes, in a window on an X server (the one DISPLAY names, or an
// Xvfb of their own when there is none).
#pragma once

// Main thread. command: the command word; argc/argv: the arguments after it.
// Returns the process exit code (0 success, 1 failure, 2 bad command line),
// or -1 when command is not an editor command.
int runEditorCommand(const char* command, int argc, char** argv);

// The usage lines of the editor commands, for the host's help text.
extern const char kEditorCommandsUsage[];
