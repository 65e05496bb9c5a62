// Readable patch sources: one program per file, module types by name, cables
// as "slot 4 output 1" or "keyboard Gate", values in decimal.
//
//   # comment (anywhere after a '#')
//   program 0
//   name 1 Osc Basic
//   base empty            start from the values of empty.patch in the same folder
//   slot 1 VCO            sets M1Type; the lines below name the slot's controls
//     Sli1 1              (Sli1..6, Knb1..8, Sw1..4, Jk1..6)
//     Jk4 keyboard CV
//     Jk5 slot 5 output 1
//   global                the lines below name global parameters (OMJk1, DelayTime, ...)
//     OMJk1 slot 3 output 1
//     MasterVol 0.5
//
// Every parameter not named holds 0.
#pragma once

#include <string>

struct PatchProgram {
    int number = -1;       // -1 for a template (empty.patch)
    std::string name;
    float values[270] = {};
};

// Parses one source file. On failure returns false with "file:line: message".
bool parsePatchFile(const std::string& path, PatchProgram& out, std::string& error);

// Text of a value as the sources write it: the shortest decimal that reads
// back to the same float, or a cable expression for jack parameters.
std::string formatPatchValue(int parameter, float value);
