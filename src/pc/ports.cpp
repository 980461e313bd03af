// I/O port dispatch: each port reaches the device that decodes it.
#include "pc/internal/devices.h"
#include "pc/machine.h"

uint8_t port_in8(uint16_t port) {
    if (port == 0x60) return keyboard_data_port();
    if (port >= 0x40 && port <= 0x43) return pit_port_in(port);
    if (port >= 0x3C0 && port <= 0x3DF) return vga_port_in(port);
    return 0xFF;  // nothing decodes the port: the bus floats high
}

void port_out8(uint16_t port, uint8_t value) {
    if (port == 0x20 || port == 0x21)
        pic_port_out(port, value);
    else if (port >= 0x40 && port <= 0x43)
        pit_port_out(port, value);
    else if (port >= 0x3C0 && port <= 0x3DF)
        vga_port_out(port, value);
}
