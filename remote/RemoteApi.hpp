#pragma once
// KvRemote is built with hidden symbols: what other libraries and programs use is marked here.
#define KV_REMOTE_API __attribute__((visibility("default")))
