// SPDX-License-Identifier: MIT
// Opening a module file for the dynamic loader without trusting the folder it lies in.
#ifndef QELICONV_HOST_MODULE_FILE_HPP
#define QELICONV_HOST_MODULE_FILE_HPP

#include <mutex>
#include <string>

namespace qel::host {

// True in a program whose privileges differ from its user's (set-user-ID, set-group-ID, file
// capabilities): there, the environment and files others can write are not trusted.
bool privileged();

// The dlopen handle of the module file at `path`, or null with `why` set. Only a regular file
// is loaded, as checked on the descriptor that is then loaded, so a FIFO or a device cannot
// block the caller and a file swapped after the check is not the one loaded.
void* open_module_file(const std::string& path, std::string* why);
// Releases a handle open_module_file gave.
void close_module_file(void* handle);

// Takes (true) or releases (false) the lock held across every dlopen and dlclose here, around
// a fork: the child then finds no load of this file half done.
void hold_module_files(bool hold);

// The same lock, for the host's other calls into the dynamic loader (dlsym, dladdr): the
// loader's own lock, which they take, would otherwise stay held in a child forked meanwhile.
std::unique_lock<std::mutex> hold_loader();

}  // namespace qel::host

#endif
