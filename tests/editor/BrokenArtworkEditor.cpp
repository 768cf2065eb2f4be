// The editor's own source, compiled once more under another class name against a damaged copy
// of its picture: the build puts that copy's BinaryData.h first on this file's quoted include
// path, in the namespace BrokenArtwork. Nothing in the editor's code changes.

#define BinaryData BrokenArtwork
#define QuillmereVocalSaturationPluginAudioProcessorEditor EditorOverBrokenArtwork
#include "editor/PluginEditor.cpp"
