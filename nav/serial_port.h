#pragma once

#include <string>
#include <vector>

#include "nav/com_thread.h"
#include "nav/sentence_buffer.h"

namespace Velmar {

// The serial positioning source: one global port whose reader thread runs the
// whole input pipeline (serial sentence buffer, then the dispatcher), and the
// list of serial ports present for the port-selection form.

// One port present on the machine.
struct SerialPortInfo {
  int number = 0;           // n of "COMn"
  std::string name;         // "COMn"
  std::string description;  // the device's product text, else its device name
};

// The program's one serial port and the buffer its bytes go to.
extern COMThread g_comPort;
SentenceBuffer& SerialSentenceBuffer();

// Opens port `portNumber` (1..1024) at `baudRate` as the positioning source,
// closing any port open before, and empties the serial sentence buffer. False
// when the number is out of range, the device cannot be opened or refuses the
// line settings; a port that opened but cannot be configured is closed again.
// REQUIRES: called on the owner thread (UI), like CloseSerialPort.
bool OpenSerialPort(int portNumber, int baudRate);
// The same for a device path given directly (developer tools); port number 0.
bool OpenSerialDevice(const std::string& path, int baudRate);
// Stops the reader thread and closes the port; nothing when closed.
void CloseSerialPort();

// The data callback of the global port (reader thread): purges the input
// after line errors, else reads what is queued (at most 8191 bytes) and
// appends it to the serial sentence buffer.
void ReadSerialPort(int portNumber);

// Appends one entry per serial device under the tty class folder that has a
// device link and a "COMn" number, ascending by number. False when the folder
// cannot be read.
bool EnumerateComPorts(std::vector<SerialPortInfo>& out);
// Replaces the tty class folder ("/sys/class/tty"); empty restores it (tests).
void SetTtyClassRoot(const std::string& root);
// The "COMn" number of a tty device name (ttyS0 is 1, ttyUSB0 33, ttyACM0
// 65); 0 when it has none.
int ComNumberOfTty(const std::string& ttyName);

}  // namespace Velmar
