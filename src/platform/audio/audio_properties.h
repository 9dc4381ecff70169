#pragma once
// The properties the audio layer knows, by four-character selector, with the type of their
// value (see property_value.h) and the scope they live in.

#include <cstdint>

#include "platform/audio/four_cc.h"

namespace ondrel {

// System object (kAudioObjectSystem), global scope.
inline constexpr uint32_t kPropDevices = fourCC("dev#");        // ObjectList: every device
inline constexpr uint32_t kPropDefaultOutput = fourCC("dOut");  // uint32 device id, settable
inline constexpr uint32_t kPropSystemOutput = fourCC("sOut");   // uint32 device id, settable
// uint32 device id of the default input (a microphone, never a sink's monitor); 0 for none.
inline constexpr uint32_t kPropDefaultInput = fourCC("dIn ");

// Devices.
inline constexpr uint32_t kPropDeviceUID = fourCC("uid ");      // string, global
inline constexpr uint32_t kPropName = fourCC("lnam");           // string, global
inline constexpr uint32_t kPropTransportType = fourCC("tran");  // uint32 transport code, global
inline constexpr uint32_t kPropNominalRate = fourCC("nsrt");    // double Hz, global
inline constexpr uint32_t kPropIsAlive = fourCC("livn");        // uint32 0/1, global
// uint32 0/1, global: 1 while every IO proc started on the device still runs. Its listeners are
// told when one stops without being stopped (the sound server ended its stream, or went away).
inline constexpr uint32_t kPropDeviceIsRunning = fourCC("goin");
inline constexpr uint32_t kPropBufferFrames = fourCC("fsiz");    // uint32 frames, global
inline constexpr uint32_t kPropLatency = fourCC("ltnc");         // uint32 frames, input/output
                                                                 // (global on a stream)
inline constexpr uint32_t kPropSafetyOffset = fourCC("saft");    // uint32 frames, input/output
inline constexpr uint32_t kPropStreams = fourCC("stm#");         // ObjectList, input/output
inline constexpr uint32_t kPropVolumeScalar = fourCC("volm");    // float 0...1, output, per element
inline constexpr uint32_t kPropVolumeDecibels = fourCC("vold");  // float dB, output, per element
// float dB; the qualifier is the scalar (float) to convert. Output scope, per element.
inline constexpr uint32_t kPropVolumeScalarToDecibels = fourCC("v2db");
// StreamUsage; the qualifier is a StreamUsage naming the IO proc. Input/output.
inline constexpr uint32_t kPropStreamUsage = fourCC("suse");

// Streams, global scope.
inline constexpr uint32_t kPropStreamFormat = fourCC("sfmt");  // StreamFormat

// Process taps, global scope.
inline constexpr uint32_t kPropTapDescription = fourCC("tdsc");  // TapDescription, settable
inline constexpr uint32_t kPropTapUID = fourCC("tuid");          // string (the tap's UUID)

// The sound server's remembered stream volumes (system object): writing one sets the volume
// remembered under its restore key, keeping the key's device and mute; live streams keep theirs.
// A key the server lists no entry for gets one (PipeWire's server lists none while its session
// manager remembers). Reads give an empty key.
inline constexpr uint32_t kPropRememberedVolume = fourCC("rsrt");  // RememberedVolume, settable

// Process objects: one per sound-server playback stream (a sink-input on PulseAudio), listed on
// the system object. Global scope, main element.
inline constexpr uint32_t kPropProcessList = fourCC("prs#");      // ObjectList: every process
inline constexpr uint32_t kPropProcessPID = fourCC("ppid");       // uint32 process id (0: none)
inline constexpr uint32_t kPropProcessAppID = fourCC("pbid");     // string: application.id
inline constexpr uint32_t kPropProcessAppName = fourCC("pnam");   // string: application.name
inline constexpr uint32_t kPropProcessBinary = fourCC("pexe");    // string: executable file name
inline constexpr uint32_t kPropProcessFlatpak = fourCC("pfpk");   // string: Flatpak app id
inline constexpr uint32_t kPropProcessRole = fourCC("prol");      // string: media.role
inline constexpr uint32_t kPropProcessIconName = fourCC("picn");  // string: application.icon_name
// uint32: the server's index of the sink it plays into. 'prs#' listeners also hear of a stream
// that moves to another sink.
inline constexpr uint32_t kPropProcessDevice = fourCC("pdev");
inline constexpr uint32_t kPropProcessRestoreKey = fourCC("prky");       // string: the server's
                                                                         // remembered-volume key
inline constexpr uint32_t kPropProcessServerIndex = fourCC("psix");      // uint32 stream index
inline constexpr uint32_t kPropProcessIsRunningOutput = fourCC("piro");  // uint32 0/1: not paused
// float linear amplitude 0...1 (the loudest channel); settable only when the server lets
// clients change the stream's volume. Writing it sets every channel.
inline constexpr uint32_t kPropProcessVolume = fourCC("pvol");
// uint32 0/1: the stream's mute flag (apart from its volume); settable with the volume.
inline constexpr uint32_t kPropProcessMute = fourCC("pmut");

// Transport types ('tran').
inline constexpr uint32_t kTransportUnknown = 0;
inline constexpr uint32_t kTransportBuiltIn = fourCC("bltn");
inline constexpr uint32_t kTransportBluetooth = fourCC("blue");
inline constexpr uint32_t kTransportBluetoothLE = fourCC("blea");
inline constexpr uint32_t kTransportDisplayPort = fourCC("dprt");
inline constexpr uint32_t kTransportHDMI = fourCC("hdmi");
inline constexpr uint32_t kTransportFireWire = fourCC("1394");
inline constexpr uint32_t kTransportAirPlay = fourCC("airp");
inline constexpr uint32_t kTransportPCI = fourCC("pci ");
inline constexpr uint32_t kTransportThunderbolt = fourCC("thun");
inline constexpr uint32_t kTransportUSB = fourCC("usb ");
inline constexpr uint32_t kTransportVirtual = fourCC("virt");
inline constexpr uint32_t kTransportAggregate = fourCC("grup");

}  // namespace ondrel
