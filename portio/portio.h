/*
 * libportio: byte access to the x86 I/O port space for the PC-bus board blocks.
 *
 * Two backends, one per process, chosen before the first access (pioAcquire,
 * pioWriteByte or pioReadByte) and fixed from then on:
 *   - simulated (the default): the simulated board of boardsim/, processBoard();
 *   - real: the operating system's port permission (ioperm for ports below 0x400,
 *     iopl for ranges that reach above) and the CPU's in/out instructions; x86 only.
 * A process chooses with pioSelectBackend, or, when it cannot make the call, with
 * the environment variable PORTIO_BACKEND=sim or PORTIO_BACKEND=hw, read at the first
 * access when no backend was selected by call. An empty or unset variable means the
 * default; any other value makes every pioAcquire fail with EINVAL and no port is
 * touched.
 *
 * The plug-ins leave these calls undefined and bind them when loaded: a host that
 * defines the three port calls itself takes the place of this library.
 * One thread drives the ports; nothing here takes a lock.
 */
#ifndef PORTIO_PORTIO_H
#define PORTIO_PORTIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* What the library exports; everything else in it stays inside (but the board). */
#define PORTIO_API __attribute__((visibility("default")))

/* Permission for ports first .. first + count - 1: 0 granted, -1 refused with errno
 * set (EINVAL: the range leaves the 16-bit port space, or PORTIO_BACKEND is not
 * understood; ENOTSUP: the real backend does not exist on this CPU; otherwise the
 * system's reason, EPERM without the privilege). A range already granted costs no
 * system call. A refusal touches no port. count 0 is granted. */
PORTIO_API int pioAcquire(unsigned first, unsigned count);

/* One byte to or from a port. The real backend makes the access only on a port this
 * process was granted; anywhere else it makes none (errno EPERM, a read gives 0xFF,
 * as a bus with nothing on it). */
PORTIO_API void pioWriteByte(unsigned short port, unsigned char value);
PORTIO_API unsigned char pioReadByte(unsigned short port);

/* Backend of this process; chosen before the first access (acquire, read or write). */
typedef enum { PIO_BACKEND_SIMULATED = 0, PIO_BACKEND_REAL = 1 } PioBackend;

/* 0 done; -1 with errno: EBUSY an access already happened under another backend
 * (choosing the backend in use again is done), EINVAL not a backend, ENOTSUP the
 * real backend is not built for this CPU. */
PORTIO_API int pioSelectBackend(PioBackend backend);

/* The backend in use, or before the first access the one it would use. */
PORTIO_API PioBackend pioCurrentBackend(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTIO_PORTIO_H */
