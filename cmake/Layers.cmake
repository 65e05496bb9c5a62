# The plug-in's layers, each a static library of its own folder with an
# explicit source list, linking only the layers it uses:
#
#   shell  -> engine, vst, platform      (the VST 2.4 binding)
#   lv2    -> engine                     (the LV2 binding, Linux)
#   lv2ui  -> lv2, editor                (its UI: the editor in an X11 UI)
#   engine -> modular, platform          (the format-neutral instrument)
#   modular -> modules, effects          (slots, jacks, module list, mixer)
#   modules, effects -> core             (module types, effects section)
#   editor -> kit, modular, vst          (the editor; reaches the instance
#   kit    -> platform, vst, core         through core/EditorOwner.h)
#   core, vst, platform -> nothing of ours
#
# Included by the top-level list file and by the fuzz build, with
# TESSARINE_ROOT set to the source tree. TESSARINE_WITH_EDITOR OFF leaves
# the kit and the editor out (the fuzz build).

if(NOT DEFINED TESSARINE_WITH_EDITOR)
  set(TESSARINE_WITH_EDITOR ON)
endif()
if(WIN32)
  set(_os win32)
else()
  set(_os posix)
endif()

# A directory that holds nothing but FOLDER (a link to it), so that
# #include "FOLDER/..." finds that folder's headers and no others'.
function(tessarine_layer_headers folder out)
  set(dir ${CMAKE_BINARY_DIR}/layers/${folder})
  set(target "")
  if(IS_SYMLINK ${dir}/${folder})
    file(READ_SYMLINK ${dir}/${folder} target)
  endif()
  if(NOT target STREQUAL "${TESSARINE_ROOT}/${folder}")
    file(REMOVE ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${TESSARINE_ROOT}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# tessarine_layer(FOLDER SOURCES files... [USES folders...] [LIBS libraries...])
# defines tessarine_<folder> from FOLDER/files. It sees its own headers and
# those of the layers it uses (and of theirs), no others: an include against
# the layer order does not compile.
function(tessarine_layer folder)
  cmake_parse_arguments(L "" "" "SOURCES;USES;LIBS" ${ARGN})
  set(target tessarine_${folder})
  list(TRANSFORM L_SOURCES PREPEND ${TESSARINE_ROOT}/${folder}/)
  add_library(${target} STATIC ${L_SOURCES})
  tessarine_layer_headers(${folder} headers)
  target_include_directories(${target} PUBLIC ${headers})
  foreach(used ${L_USES})
    target_link_libraries(${target} PUBLIC tessarine_${used})
  endforeach()
  if(L_LIBS)
    target_link_libraries(${target} PUBLIC ${L_LIBS})
  endif()
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

find_package(Threads REQUIRED)

tessarine_layer(core
  SOURCES Dsp.cpp Lanes.cpp Parameter.cpp PortableMath.cpp Readout.cpp Simd.cpp
  LIBS Threads::Threads)
tessarine_layer(vst SOURCES AudioEffect.cpp)
if(WIN32)
  tessarine_layer(platform
    SOURCES Clock_win32.cpp ModulePath_win32.cpp Profile.cpp Profile_win32.cpp Resources_win32.cpp
    LIBS kernel32)
else()
  tessarine_layer(platform
    SOURCES Clock_posix.cpp ModulePath_posix.cpp Profile.cpp Profile_posix.cpp Resources_posix.cpp
    LIBS ${CMAKE_DL_LIBS})
endif()

tessarine_layer(modules
  SOURCES Adsr.cpp Controls.cpp Lfo.cpp Misc.cpp Seq.cpp SimdAvx2.cpp Vca.cpp Vcf.cpp Vco.cpp
  USES core)
tessarine_layer(effects SOURCES EffectAvx2.cpp MoEffect.cpp USES core)
tessarine_layer(modular
  SOURCES Jacks.cpp ModuleList.cpp ModuleSlot.cpp MoModular.cpp
  USES modules effects core)
tessarine_layer(engine
  SOURCES ControllerMap.cpp Instrument.cpp Parameters.cpp PatchText.cpp SynthEngine.cpp VoiceManager.cpp
  USES modular core platform)
tessarine_layer(shell SOURCES SynthCore.cpp Tessarine.cpp USES engine vst platform)
# The LV2 binding, with the LV2 headers from the system (lv2-dev).
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LV2 REQUIRED IMPORTED_TARGET lv2)
  tessarine_layer(lv2 SOURCES Lv2Instrument.cpp USES engine LIBS PkgConfig::LV2)
endif()

# The rack layout table of the editor, which the build tools read too.
add_library(tessarine_layout STATIC ${TESSARINE_ROOT}/editor/RackLayout.cpp)
tessarine_layer_headers(editor _headers)
target_include_directories(tessarine_layout PUBLIC ${_headers})
target_link_libraries(tessarine_layout PUBLIC tessarine_modular)
unset(_headers)

if(TESSARINE_WITH_EDITOR)
  if(WIN32)
    tessarine_layer(kit
      SOURCES AEffGUIEditor.cpp CAnimKnob.cpp CBitmap.cpp CControl.cpp CDrawContext.cpp CFrame.cpp CKnob.cpp
              CView.cpp Graphics_win32.cpp NativeWindow_win32.cpp
      USES platform vst core
      LIBS gdiplus msimg32 ole32 uuid gdi32 user32)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
    find_package(X11 REQUIRED)
    tessarine_layer(kit
      SOURCES AEffGUIEditor.cpp CAnimKnob.cpp CBitmap.cpp CControl.cpp CDrawContext.cpp CFrame.cpp CKnob.cpp
              CView.cpp Graphics_cairo.cpp NativeWindow_x11.cpp
      USES platform vst core
      LIBS PkgConfig::CAIRO X11::X11)
  endif()
  tessarine_layer(editor
    SOURCES CScreen.cpp CableColours.cpp GUIEditor.cpp Gestures.cpp Images.cpp Knobs.cpp OffscreenRender.cpp
            PopupMenu.cpp Zoom.cpp
    USES kit modular core vst platform)
  target_link_libraries(tessarine_editor PUBLIC tessarine_layout)
  if(NOT WIN32)
    tessarine_layer(lv2ui SOURCES Lv2Editor.cpp USES lv2 editor)
  endif()
  # What the instance creates its editor with: the plug-in's own editor (the
  # composition of the plug-in, above both).
  add_library(tessarine_editor_factory OBJECT ${TESSARINE_ROOT}/plugin/EditorFactory.cpp)
  target_link_libraries(tessarine_editor_factory PUBLIC tessarine_editor tessarine_shell)
endif()
# Or no editor: the instance announces none and the host shows its own
# controls.
add_library(tessarine_no_editor OBJECT ${TESSARINE_ROOT}/cmake/NoEditor.cpp)
target_link_libraries(tessarine_no_editor PUBLIC tessarine_shell)
set(_os)
