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
// Every parameter not named holds 0, or, after the line "defaults menu", the
// value that the editor's module menu gives a new module of that type (VCO
// Pitch, Fine and Oct centred, Mod 1 on the keyboard CV, ADSR triggers on the
// keyboard Gate, and so on); "defaults zero" returns to zeros.
//
// Besides the raw names, each module type knows its controls by their panel
// meaning, written in the panel's units (names and words ignore case):
//   VCO   PWM Width Mod1 Mod2 Mod3 (0..1 or 35%), Pitch -12..+12 (semitones,
//         centre of the step), Fine -100..+100 (cents), Octave -2..+2,
//         Form random|sine|triangle|square|saw, FM off|on,
//         jacks PWMIn SyncIn Mod1In Mod2In Mod3In
//   VCF   Sig1..3 Mod1..3, Freq (0..1 or a cutoff such as 440Hz), Reso,
//         Mode lpf|bpf|hpf, Mod2ToReso Mod3ToReso off|on,
//         jacks Sig1In..Sig3In Mod1In..Mod3In
//   VCA   Sig1..3 Mod1..3 Gain, Cascade2 Cascade3 off|on, jacks as the VCF
//   ADSR  A1 D1 R1 A2 D2 R2 (10ms..10000ms, 0.01s..10s or 0..1), S1 S2,
//         jacks Trig1 Trig2
//   LFO   Freq1 Freq2 (0.1Hz..100Hz, a tempo division 1/1 1/2 1/3 1/4 1/6
//         1/8 1/12 1/16 1/24 1/32, or 0..1), Form1 Form2
//         random|sine|triangle|square|saw-down|saw-up, Sync1 Sync2 off|on,
//         jacks Trig1 Trig2
//   MISC  jacks RingIn1 RingIn2 SHIn SHTrig InvIn
//   SEQ   Rate (a tempo division, a step length 10ms..10000ms, or 0..1),
//         Step1..Step8 (0..1, or -12st..+12st: the level n/12, which is n
//         semitones through Out 1/10 into a pitch input at depth 100 %),
//         Mode step|gap|smooth, Sync FreeRun off|on, jack Trig
// A switch word is stored at the centre of its position (a 5-position switch
// at 0.1, 0.3, 0.5, 0.7 or 0.9), off and on as 0 and 1 like the editor's
// buttons, a tempo division at the centre of its tenth of the range.
#pragma once

#include <string>

struct PatchProgram {
    int number = -1;  // -1 for a template (empty.patch)
    std::string name;
    float values[270] = {};
};

// Parses one source file. On failure returns false with "file:line: message".
bool parsePatchFile(const std::string& path, PatchProgram& out, std::string& error);

// Text of a value as the sources write it: the shortest decimal that reads
// back to the same float, or a cable expression for jack parameters.
std::string formatPatchValue(int parameter, float value);
