// SPDX-License-Identifier: MIT
// The Python module's native part, tarnwick._tarnwick: the C interface's
// calls with Python's types and errors. Options arrive as a dict of the
// keywords given and are handed to the library by name as text, so that the
// library reads and checks every value, as for the npm package.
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tarnwick/NoteFile.h"
#include "tarnwick/StreamStatus.hpp"

namespace py = pybind11;

namespace {

// A file of any text but lyrics fits this; a larger one is encoded again
// into its exact size.
constexpr size_t firstCapacity = 16 * 1024;
// Below this many texts a batch a thread costs more than it brings.
constexpr size_t textsPerThread = 64;

// tarnwick.TarnwickError, a ValueError with the library's `code` and the
// `option` it refused.
PyObject* tarnwickError = nullptr;

[[noreturn]] void RaiseTarnwick(int32_t error, const std::string& words, PyObject* option) {
    py::object instance = py::handle(tarnwickError)(py::str(words));
    instance.attr("code") = py::str(TarnwickErrorName(error));
    instance.attr("option") =
        option != nullptr ? py::reinterpret_borrow<py::object>(option) : py::none();
    PyErr_SetObject(tarnwickError, instance.ptr());
    throw py::error_already_set();
}

std::string MessageOf(const TarnwickResult& result) {
    char words[256];
    const size_t length = TarnwickMessage(&result, words, sizeof words);
    return std::string(words, std::min(length, sizeof words - 1));
}

// The text of an option's value, as TarnwickSetOption reads it. Integers go
// as their digits however large, so that the library refuses 256 for a
// program rather than any cast wrapping it to 0.
std::string ValueText(PyObject* name, PyObject* value) {
    if (PyBool_Check(value)) {
        return value == Py_True ? "true" : "false";
    }
    PyObject* text = nullptr;
    if (PyLong_Check(value)) {
        // int's own digits: a subclass's __str__, as an enum's name, is not
        // its value.
        text = PyLong_Type.tp_repr(value);
    } else if (!PyUnicode_Check(value) && PyIndex_Check(value)) {
        // An integer of another kind, as numpy's, by its value.
        py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value));
        if (!number) {
            throw py::error_already_set();
        }
        text = PyLong_Type.tp_repr(number.ptr());
    } else if (PyUnicode_Check(value)) {
        text = value;
        Py_INCREF(text);
    } else {
        PyErr_Format(PyExc_TypeError, "tarnwick: option %U must be an int, a str or a bool, not %s",
                     name, Py_TYPE(value)->tp_name);
        throw py::error_already_set();
    }
    py::object owned = py::reinterpret_steal<py::object>(text);
    if (!owned) {
        throw py::error_already_set();
    }
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &length);
    if (utf8 == nullptr) {
        throw py::error_already_set();
    }
    // The library reads a C string, which a NUL would end early.
    if (std::memchr(utf8, '\0', size_t(length)) != nullptr) {
        PyErr_Format(PyExc_ValueError, "tarnwick: option %U has a NUL in its value", name);
        throw py::error_already_set();
    }
    return std::string(utf8, size_t(length));
}

// Whether `key` is an option's name as the library lists it, with '_' for
// its '-'.
bool IsKeyword(std::string_view key) {
    for (size_t i = 0; const char* name = TarnwickOptionName(i); ++i) {
        const std::string_view option(name);
        if (option.size() == key.size() &&
            std::equal(option.begin(), option.end(), key.begin(),
                       [](char o, char k) { return k != '-' && o == (k == '_' ? '-' : k); })) {
            return true;
        }
    }
    return false;
}

void SetOne(TarnwickOptions& options, PyObject* name, PyObject* value) {
    Py_ssize_t length = 0;
    const char* key = PyUnicode_AsUTF8AndSize(name, &length);
    if (key == nullptr) {
        throw py::error_already_set();
    }
    // Keywords are exact, as Python's own: the library would take "Tempo",
    // "chordProgram" or "chordprogram", or "program" from "program\0x", and
    // would not put "MELODY" first.
    if (!IsKeyword(std::string_view(key, size_t(length)))) {
        PyErr_Format(PyExc_TypeError, "tarnwick: no option is named %R", name);
        throw py::error_already_set();
    }
    const std::string text = ValueText(name, value);
    const int32_t error = TarnwickSetOption(&options, key, text.c_str());
    if (error == TARNWICK_UNKNOWN_OPTION) {
        PyErr_Format(PyExc_TypeError, "tarnwick: no option is named '%U'", name);
        throw py::error_already_set();
    }
    if (error != TARNWICK_OK) {
        // A long value is cut, between characters rather than inside one's
        // UTF-8, so that the words stay readable and still decode.
        const py::object shown = py::reinterpret_steal<py::object>(
            PyUnicode_Substring(py::repr(py::handle(value)).ptr(), 0, 100));
        if (!shown) {
            throw py::error_already_set();
        }
        std::string words = std::string(TarnwickErrorText(error)) + " (" + key + "=" +
                            std::string(py::str(shown)) + ")";
        RaiseTarnwick(error, words, name);
    }
}

// The options from the keywords given, which `each` calls back with in
// turn: the exported call's file, or the tool's melody when `melody` is
// true, with every other keyword set over it. None leaves an option at its
// default.
template <typename Each>
TarnwickOptions OptionsOf(Each each) {
    TarnwickOptions options;
    TarnwickDefaultOptions(&options);
    // `melody` sets every option, so it goes first.
    PyObject* melodyName = nullptr;
    each([&](PyObject* name, PyObject* value) {
        if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "melody") == 0) {
            melodyName = name;
            if (value != Py_None) {
                SetOne(options, name, value);
            }
        }
    });
    each([&](PyObject* name, PyObject* value) {
        if (name != melodyName && value != Py_None) {
            SetOne(options, name, value);
        }
    });
    return options;
}

TarnwickOptions OptionsFrom(py::handle keywords) {
    if (keywords.is_none()) {
        return OptionsOf([](auto) {});
    }
    PyObject* dict = keywords.ptr();
    if (!PyDict_Check(dict)) {
        throw py::type_error("tarnwick: options must be a dict");
    }
    return OptionsOf([dict](auto take) {
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        for (Py_ssize_t at = 0; PyDict_Next(dict, &at, &name, &value);) {
            take(name, value);
        }
    });
}

void RaiseFor(const TarnwickResult& result, PyObject* option = nullptr) {
    RaiseTarnwick(result.error, MessageOf(result), option);
}

// A text's UTF-8, which Python keeps with the str; lone surrogates raise
// UnicodeEncodeError there.
std::string_view TextOf(py::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        PyErr_Format(PyExc_TypeError, "tarnwick: the text must be a str, not %s",
                     Py_TYPE(text.ptr())->tp_name);
        throw py::error_already_set();
    }
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &length);
    if (utf8 == nullptr) {
        throw py::error_already_set();
    }
    return std::string_view(utf8, size_t(length));
}

// Encodes `text` into a buffer on the stack, or on the heap for a larger
// file, and hands `take` the file's bytes; returns the library's result,
// never BUFFER_TOO_SMALL. No buffer outlives the call: a batch keeps every
// file until its bytes objects are made, and a zeroed 16 KiB a text cost
// more than encoding it.
// `encode` is TarnwickEncode, or TarnwickEncodeScore for the score.
using EncodeCall = decltype(&TarnwickEncode);

template <typename Take>
TarnwickResult EncodeWith(std::string_view text, const TarnwickOptions& options, Take take,
                          EncodeCall encode = TarnwickEncode) {
    char buffer[firstCapacity];
    TarnwickResult result{};
    encode(text.data(), text.size(), &options, buffer, sizeof buffer, &result);
    if (result.error == TARNWICK_OK) {
        take(buffer, result.size);
        return result;
    }
    if (result.error != TARNWICK_BUFFER_TOO_SMALL) {
        return result;
    }
    std::vector<char> file(result.size);
    encode(text.data(), text.size(), &options, file.data(), file.size(), &result);
    if (result.error == TARNWICK_OK) {
        take(file.data(), result.size);
    }
    return result;
}

py::bytes Encode(py::handle text, const TarnwickOptions& options) {
    const std::string_view utf8 = TextOf(text);
    py::bytes file;
    const TarnwickResult result = EncodeWith(
        utf8, options, [&](const char* data, size_t size) { file = py::bytes(data, size); });
    if (result.error != TARNWICK_OK) {
        RaiseFor(result);
    }
    return file;
}

// The MusicXML score of the melody.
py::bytes EncodeScore(py::handle text, py::handle keywords) {
    const std::string_view utf8 = TextOf(text);
    const TarnwickOptions options = OptionsFrom(keywords);
    py::bytes score;
    const TarnwickResult result = EncodeWith(
        utf8, options, [&](const char* data, size_t size) { score = py::bytes(data, size); },
        TarnwickEncodeScore);
    if (result.error != TARNWICK_OK) {
        RaiseFor(result);
    }
    return score;
}

size_t FileSize(py::handle text, py::handle keywords) {
    const std::string_view utf8 = TextOf(text);
    const TarnwickOptions options = OptionsFrom(keywords);
    TarnwickResult result{};
    if (TarnwickFileSize(utf8.data(), utf8.size(), &options, &result) != TARNWICK_OK) {
        RaiseFor(result);
    }
    return result.size;
}

// The options, refused at once unless every one is in its range.
TarnwickOptions CheckedOptionsFrom(py::handle keywords) {
    const TarnwickOptions options = OptionsFrom(keywords);
    TarnwickResult result{};
    result.error = TarnwickCheckOptions(&options);
    if (result.error != TARNWICK_OK) {
        RaiseFor(result);
    }
    return options;
}

void CheckOptions(py::handle keywords) { CheckedOptionsFrom(keywords); }

py::object NoteFor(py::handle byte, py::handle keywords) {
    if (!PyLong_Check(byte.ptr()) || PyBool_Check(byte.ptr())) {
        throw py::type_error("tarnwick: the byte must be an int");
    }
    const long value = PyLong_AsLong(byte.ptr());
    if (value == -1 && PyErr_Occurred()) {
        PyErr_Clear();
    }
    if (value < 0 || value > 255) {
        throw py::value_error("tarnwick: a byte is from 0 to 255");
    }
    const TarnwickOptions options = CheckedOptionsFrom(keywords);
    const int32_t note = TarnwickNoteFor(uint8_t(value), &options);
    return note < 0 ? py::object(py::none()) : py::object(py::int_(note));
}

// Where a file goes: a descriptor the caller opened, or a name in the
// system's bytes.
struct Target {
    int descriptor = -1;
    py::object name;  // bytes, from os.fsencode's rules
};

Target TargetOf(py::handle file) {
    Target target;
    if (PyLong_Check(file.ptr()) && !PyBool_Check(file.ptr())) {
        const long descriptor = PyLong_AsLong(file.ptr());
        if ((descriptor == -1 && PyErr_Occurred()) || descriptor < 0 || descriptor > INT32_MAX) {
            PyErr_Clear();
            throw py::value_error("tarnwick: a file descriptor is a number from 0 up");
        }
        target.descriptor = int(descriptor);
        return target;
    }
    PyObject* converted = nullptr;
    // str, bytes and os.PathLike, as open() takes them; a NUL is refused.
    if (PyUnicode_FSConverter(file.ptr(), &converted) == 0) {
        throw py::error_already_set();
    }
    target.name = py::reinterpret_steal<py::object>(converted);
    return target;
}

// After a call a signal interrupted: runs Python's handlers, as Python's
// own calls do, so that Ctrl+C ends a write that would block for ever; true
// to try again, false once a handler raised, its error kept for the caller.
// Only the thread that called in runs them; the batch's others try again.
bool RetryAfterSignal(bool runsHandlers) {
    if (!runsHandlers) {
        return true;
    }
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool retry = PyErr_CheckSignals() == 0;
    PyGILState_Release(state);
    return retry;
}

// Writes all of `data` to `descriptor`; errno of the failure, or 0.
int WriteAll(int descriptor, const char* data, size_t size, bool runsHandlers) {
    while (size > 0) {
        const ssize_t wrote = ::write(descriptor, data, size);
        if (wrote < 0) {
            const int code = errno;
            if (code == EINTR && RetryAfterSignal(runsHandlers)) {
                continue;
            }
            return code;
        }
        data += wrote;
        size -= size_t(wrote);
    }
    return 0;
}

// What writing a file met: errno and the step, or 0.
struct WriteFailure {
    int systemCode = 0;
    tarnwick::StreamError step = tarnwick::StreamError::None;
    // A signal handler raised: its Python error is the failure.
    bool raised = false;
};

// Writes a file the library encoded, without the GIL: created or truncated
// as open(name, "wb") would, keeping an existing file's mode; a
// descriptor from its position, left open.
WriteFailure WriteFile(const Target& target, const char* name, const char* data, size_t size,
                       bool runsHandlers) {
    WriteFailure failure;
    int descriptor = target.descriptor;
    while (descriptor < 0) {
        // A FIFO's open waits for a reader.
        descriptor = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        const int code = errno;
        if (descriptor < 0 && (code != EINTR || !RetryAfterSignal(runsHandlers))) {
            return {code, tarnwick::StreamError::Open, code == EINTR};
        }
    }
    if (const int code = WriteAll(descriptor, data, size, runsHandlers)) {
        failure = {code, tarnwick::StreamError::Write, code == EINTR};
    }
    if (target.descriptor < 0 && ::close(descriptor) != 0 && failure.systemCode == 0) {
        // EINTR after close leaves nothing to retry on Linux.
        if (errno != EINTR) {
            failure = {errno, tarnwick::StreamError::Close};
        }
    }
    return failure;
}

[[noreturn]] void RaiseOSError(const WriteFailure& failure, py::handle file) {
    const std::string words =
        std::string(tarnwick::Describe(failure.step)) + ": " + std::strerror(failure.systemCode);
    // OSError picks its subclass (FileNotFoundError, PermissionError) from
    // errno, as for open().
    py::object error = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(PyExc_OSError, "isO", failure.systemCode, words.c_str(), file.ptr()));
    if (!error) {
        throw py::error_already_set();
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

const char* NameOf(const Target& target) {
    return target.name ? PyBytes_AS_STRING(target.name.ptr()) : nullptr;
}

size_t WriteWith(py::handle file, py::handle text, py::handle keywords, EncodeCall encode) {
    const Target target = TargetOf(file);
    const std::string_view utf8 = TextOf(text);
    const TarnwickOptions options = OptionsFrom(keywords);
    // Encoded first, so that a refused text or option leaves the file as it
    // was.
    WriteFailure failure;
    const TarnwickResult result = EncodeWith(
        utf8, options,
        [&](const char* data, size_t size) {
            py::gil_scoped_release unlocked;
            failure = WriteFile(target, NameOf(target), data, size, true);
        },
        encode);
    if (result.error != TARNWICK_OK) {
        RaiseFor(result);
    }
    if (failure.raised) {
        throw py::error_already_set();
    }
    if (failure.systemCode != 0) {
        RaiseOSError(failure, file);
    }
    return result.size;
}

size_t Write(py::handle file, py::handle text, py::handle keywords) {
    return WriteWith(file, text, keywords, TarnwickEncode);
}

size_t WriteScore(py::handle file, py::handle text, py::handle keywords) {
    return WriteWith(file, text, keywords, TarnwickEncodeScore);
}

// The threads a batch may use: the processors this process may run on.
size_t ThreadsFor(size_t jobs, py::handle threads) {
    size_t count = 0;
    if (!threads.is_none()) {
        if (PyBool_Check(threads.ptr())) {
            throw py::type_error("tarnwick: threads is a number, not a bool");
        }
        const long asked = PyLong_AsLong(threads.ptr());
        if (asked == -1 && PyErr_Occurred()) {
            throw py::error_already_set();
        }
        if (asked < 1) {
            throw py::value_error("tarnwick: threads is a number from 1 up");
        }
        count = size_t(asked);
    } else {
        cpu_set_t set;
        count = sched_getaffinity(0, sizeof set, &set) == 0 ? size_t(CPU_COUNT(&set))
                                                            : std::thread::hardware_concurrency();
    }
    const size_t useful = (jobs + textsPerThread - 1) / textsPerThread;
    return std::max<size_t>(1, std::min(count, useful));
}

// Runs `work(index, caller)` for every index below `count` on `threads`
// threads, the caller's among them (where `caller` is true), each taking
// the next index in turn, until a work returns false. A work's exception,
// as bad_alloc, stops the others and is thrown here once all have joined:
// one leaving a thread would end the process.
template <typename Work>
void RunOnThreads(size_t count, size_t threads, Work work) {
    std::atomic<size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    auto run = [&](bool caller) {
        try {
            for (size_t index; (index = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
                if (!work(index, caller)) {
                    next.store(count, std::memory_order_relaxed);
                }
            }
        } catch (...) {
            next.store(count, std::memory_order_relaxed);
            const std::lock_guard<std::mutex> lock(failing);
            failure = failure ? failure : std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads - 1);
        for (size_t i = 1; i < threads; ++i) {
            pool.emplace_back(run, false);
        }
    } catch (const std::exception&) {
        // No memory or no more threads: those started and the caller's do
        // the work.
    }
    run(true);
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A text of a batch as the threads see it.
struct Job {
    std::string_view text;
    TarnwickResult result{};
    Target target;
    WriteFailure failure;
};

// A batch's refusal, naming the item: "text 17: the text is ...".
[[noreturn]] void RaiseForItem(const TarnwickResult& result, const char* what, size_t index) {
    RaiseTarnwick(result.error,
                  std::string(what) + " " + std::to_string(index) + ": " + MessageOf(result),
                  nullptr);
}

// The items of an iterable as a tuple of their own, so that no other thread
// can drop a text while the batch runs without the GIL.
py::object OwnedItems(py::handle iterable) {
    py::object items = py::reinterpret_steal<py::object>(PySequence_Tuple(iterable.ptr()));
    if (!items) {
        throw py::error_already_set();
    }
    return items;
}

// Workers that take runs of a batch in turn without the GIL and say which
// are done, so that the caller can take each finished run while the others
// are encoded. Leaving the scope stops them and waits for them.
class RunWorkers {
public:
    template <typename Work>
    RunWorkers(size_t runs, size_t threads, Work work) : runs(runs), work(work), done(runs, 0) {
        try {
            pool.reserve(threads);
            for (size_t i = 0; i < threads; ++i) {
                pool.emplace_back([this] { Take(); });
            }
        } catch (const std::exception&) {
            // No memory or no more threads: those started do the work, or
            // with none the caller, once it waits.
        }
    }
    RunWorkers(const RunWorkers&) = delete;
    RunWorkers& operator=(const RunWorkers&) = delete;
    ~RunWorkers() {
        stopped = true;
        for (std::thread& thread : pool) {
            thread.join();
        }
    }

    // Waits, without the GIL, until `run` is done; a work's exception, as
    // bad_alloc, is thrown here, as one leaving a thread would end the
    // process.
    void Wait(size_t run) {
        std::exception_ptr failed;
        {
            py::gil_scoped_release unlocked;
            if (pool.empty()) {
                Take();
            }
            std::unique_lock<std::mutex> guard(lock);
            finished.wait(guard, [&] { return done[run] != 0 || failure != nullptr; });
            failed = failure;
        }
        if (failed) {
            std::rethrow_exception(failed);
        }
    }

private:
    void Take() {
        try {
            for (size_t run; !stopped.load(std::memory_order_relaxed) &&
                             (run = next.fetch_add(1, std::memory_order_relaxed)) < runs;) {
                work(run);
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    done[run] = 1;
                }
                finished.notify_all();
            }
        } catch (...) {
            stopped = true;
            {
                const std::lock_guard<std::mutex> guard(lock);
                failure = failure ? failure : std::current_exception();
            }
            finished.notify_all();
        }
    }

    const size_t runs;
    const std::function<void(size_t)> work;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex lock;
    std::condition_variable finished;
    std::vector<uint8_t> done;
    std::exception_ptr failure;
    std::vector<std::thread> pool;
};

py::list EncodeMany(py::handle texts, py::handle keywords, py::handle threads) {
    const py::object sequence = OwnedItems(texts);
    const TarnwickOptions options = CheckedOptionsFrom(keywords);
    const size_t count = size_t(PyTuple_GET_SIZE(sequence.ptr()));
    PyObject** items = &PyTuple_GET_ITEM(sequence.ptr(), 0);
    std::vector<std::string_view> utf8(count);
    for (size_t i = 0; i < count; ++i) {
        utf8[i] = TextOf(items[i]);
    }
    // The files of a run of texts go one after another into the run's own
    // memory: a thread then allocates a few times a run, not once a file.
    // The bytes objects can be made only with the GIL, so the calling thread
    // makes those of each run as soon as it is done, while the workers
    // encode the next ones.
    const size_t runs = (count + textsPerThread - 1) / textsPerThread;
    std::vector<std::vector<char>> files(runs);
    std::vector<size_t> offsets(count);
    std::vector<TarnwickResult> results(count);
    py::list encoded(count);
    size_t refused = count;
    {
        RunWorkers workers(runs, ThreadsFor(count, threads), [&](size_t run) {
            std::vector<char>& memory = files[run];
            const size_t end = std::min(count, (run + 1) * textsPerThread);
            for (size_t index = run * textsPerThread; index < end; ++index) {
                offsets[index] = memory.size();
                results[index] =
                    EncodeWith(utf8[index], options, [&](const char* data, size_t size) {
                        memory.insert(memory.end(), data, data + size);
                    });
            }
        });
        for (size_t run = 0; run < runs && refused == count; ++run) {
            workers.Wait(run);
            const size_t end = std::min(count, (run + 1) * textsPerThread);
            for (size_t index = run * textsPerThread; index < end; ++index) {
                if (results[index].error != TARNWICK_OK) {
                    refused = index;
                    break;
                }
                encoded[index] = py::bytes(files[run].data() + offsets[index], results[index].size);
            }
            std::vector<char>().swap(files[run]);
        }
    }
    if (refused != count) {
        RaiseForItem(results[refused], "text", refused);
    }
    return encoded;
}

// The jobs' indices in `order`, those of one target together in their own
// order, each target's from `starts[g]` to `starts[g + 1]`.
void GroupByTarget(const std::vector<Job>& jobs, std::vector<size_t>& order,
                   std::vector<size_t>& starts) {
    std::unordered_map<std::string, size_t> groups;
    std::vector<size_t> groupOf(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Target& target = jobs[i].target;
        // A name holds no NUL, so a descriptor's key cannot be a name's.
        std::string key = target.name ? std::string(PyBytes_AS_STRING(target.name.ptr()),
                                                    size_t(PyBytes_GET_SIZE(target.name.ptr())))
                                      : std::string(1, '\0') + std::to_string(target.descriptor);
        groupOf[i] = groups.emplace(std::move(key), groups.size()).first->second;
    }
    starts.assign(groups.size() + 1, 0);
    for (const size_t group : groupOf) {
        ++starts[group + 1];
    }
    for (size_t group = 0; group < groups.size(); ++group) {
        starts[group + 1] += starts[group];
    }
    std::vector<size_t> filled(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < jobs.size(); ++i) {
        order[filled[groupOf[i]]++] = i;
    }
}

void WriteMany(py::handle pairs, py::handle keywords, py::handle threads) {
    const py::object sequence = OwnedItems(pairs);
    const TarnwickOptions options = CheckedOptionsFrom(keywords);
    const size_t count = size_t(PyTuple_GET_SIZE(sequence.ptr()));
    PyObject** items = &PyTuple_GET_ITEM(sequence.ptr(), 0);
    std::vector<Job> jobs(count);
    std::vector<py::object> files(count);
    std::vector<py::object> texts(count);
    for (size_t i = 0; i < count; ++i) {
        // A str of two characters would be a name and a text of one each.
        if (PyUnicode_Check(items[i]) || PyBytes_Check(items[i])) {
            throw py::type_error("tarnwick: pair " + std::to_string(i) +
                                 " is not a (file, text) pair");
        }
        // A list's items could change under the batch; a tuple's cannot.
        const py::object pair = OwnedItems(items[i]);
        if (PyTuple_GET_SIZE(pair.ptr()) != 2) {
            throw py::type_error("tarnwick: pair " + std::to_string(i) +
                                 " is not a (file, text) pair");
        }
        files[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 0));
        texts[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 1));
        jobs[i].target = TargetOf(files[i]);
        jobs[i].text = TextOf(texts[i]);
    }
    // Pairs of the same name or descriptor are written in their order by one
    // thread, so that the last one given is the file, as in a loop.
    std::vector<size_t> order(count);
    std::vector<size_t> starts;
    GroupByTarget(jobs, order, starts);
    const size_t workers = ThreadsFor(count, threads);
    {
        py::gil_scoped_release unlocked;
        RunOnThreads(starts.size() - 1, workers, [&](size_t group, bool caller) {
            for (size_t at = starts[group]; at < starts[group + 1]; ++at) {
                Job& job = jobs[order[at]];
                job.result = EncodeWith(job.text, options, [&](const char* data, size_t size) {
                    job.failure = WriteFile(job.target, NameOf(job.target), data, size, caller);
                });
                if (job.failure.raised) {
                    return false;
                }
            }
            return true;
        });
    }
    // A signal handler's error, as Ctrl+C's, ends the batch before any other.
    if (std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.failure.raised; })) {
        throw py::error_already_set();
    }
    for (size_t i = 0; i < count; ++i) {
        if (jobs[i].result.error != TARNWICK_OK) {
            RaiseForItem(jobs[i].result, "pair", i);
        }
        if (jobs[i].failure.systemCode != 0) {
            RaiseOSError(jobs[i].failure, files[i]);
        }
    }
}

// Turns the exceptions of a call into Python's error, for the calls made
// without pybind11's dispatch.
template <typename Call>
PyObject* Guarded(Call call) {
    try {
        return call().release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

// encode(text, options): the options as a dict.
PyObject* EncodeDict(PyObject*, PyObject* const* arguments, Py_ssize_t count) {
    if (count != 2) {
        PyErr_SetString(PyExc_TypeError, "encode(text, options) takes 2 arguments");
        return nullptr;
    }
    return Guarded([&] { return Encode(arguments[0], OptionsFrom(arguments[1])); });
}

// tarnwick.encode(text, **options) itself, with no Python frame or dict
// between the caller and the library: a short text costs less to encode
// than they would.
PyObject* EncodeKeywords(PyObject*, PyObject* const* arguments, size_t flags, PyObject* names) {
    const Py_ssize_t given = PyVectorcall_NARGS(flags);
    const Py_ssize_t keywords = names != nullptr ? PyTuple_GET_SIZE(names) : 0;
    PyObject* text = given == 1 ? arguments[0] : nullptr;
    for (Py_ssize_t i = 0; i < keywords; ++i) {
        if (PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(names, i), "text") == 0) {
            text = text == nullptr ? arguments[given + i] : nullptr;
        }
    }
    if (given > 1 || text == nullptr) {
        PyErr_SetString(PyExc_TypeError, "encode() takes one text and options as keywords");
        return nullptr;
    }
    return Guarded([&] {
        return Encode(text, OptionsOf([&](auto take) {
                          for (Py_ssize_t i = 0; i < keywords; ++i) {
                              PyObject* name = PyTuple_GET_ITEM(names, i);
                              if (PyUnicode_CompareWithASCIIString(name, "text") != 0) {
                                  take(name, arguments[given + i]);
                              }
                          }
                      }));
    });
}

PyMethodDef fastMethods[] = {
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&EncodeDict)),
     METH_FASTCALL, "encode(text, options) -> bytes"},
    {nullptr, nullptr, 0, nullptr},
};

// The keyword form of a call, with the documentation the Python layer gives
// it; its first line, "encode(text, *, melody=None, ...)", is the signature
// inspect shows.
py::object KeywordCall(const std::string& name, const std::string& doc) {
    if (name != "encode") {
        throw py::value_error("tarnwick: no keyword form of " + name);
    }
    // Never freed: a function of it may outlive any module object.
    auto* kept = new std::string(doc);
    auto* definition = new PyMethodDef{
        "encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&EncodeKeywords)),
        METH_FASTCALL | METH_KEYWORDS, kept->c_str()};
    py::str module("tarnwick");
    return py::reinterpret_steal<py::object>(PyCFunction_NewEx(definition, nullptr, module.ptr()));
}

py::tuple Table(const char* (*at)(size_t)) {
    py::list names;
    for (size_t i = 0; const char* name = at(i); ++i) {
        names.append(py::str(name));
    }
    return py::tuple(names);
}

}  // namespace

PYBIND11_MODULE(_tarnwick, module) {
    module.doc() = "Tarnwick's native calls; use the tarnwick package, which documents them.";
    tarnwickError = PyErr_NewExceptionWithDoc(
        "tarnwick.TarnwickError",
        "An option out of its range, or a text that cannot be encoded: a ValueError with the\n"
        "library's words, its `code` (\"TARNWICK_TEXT_TOO_LONG\") and the `option` refused.",
        PyExc_ValueError, nullptr);
    if (tarnwickError == nullptr) {
        throw py::error_already_set();
    }
    module.add_object("TarnwickError", py::handle(tarnwickError));
    if (PyModule_AddFunctions(module.ptr(), fastMethods) != 0) {
        throw py::error_already_set();
    }
    module.def("keyword_call", &KeywordCall);
    module.def("file_size", &FileSize);
    module.def("check_options", &CheckOptions);
    module.def("note_for", &NoteFor);
    module.def("write", &Write);
    module.def("encode_score", &EncodeScore);
    module.def("write_score", &WriteScore);
    module.def("encode_many", &EncodeMany);
    module.def("write_many", &WriteMany);
    module.attr("SCALES") = Table(TarnwickScaleName);
    module.attr("CIPHERS") = Table(TarnwickCipherName);
    module.attr("RHYTHMS") = Table(TarnwickRhythmName);
    module.attr("MAPPINGS") = Table(TarnwickMappingName);
    module.attr("INSTRUMENTS") = Table(TarnwickInstrumentName);
    module.attr("VERSION") = py::str(TarnwickVersion());
}
