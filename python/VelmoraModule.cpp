// velmora._velmora: the compiled half of the Python module. It renders one
// MIDI file into NumPy arrays with the GIL released; velmora/__init__.py
// turns Python's arguments into the converter's options and wraps the result.
#include "python/ArrayRender.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstring>

namespace py = pybind11;
using velmora::python::FailureKind;

namespace {

// The exception classes raised in Python, filled when the module is initialised and read by the
// exception translator. They are global because pybind11 takes the translator as a plain function
// pointer, so its lambda can't capture anything.
struct Errors {
    PyObject* error = nullptr;
    PyObject* midi = nullptr;
    PyObject* soundFont = nullptr;
    PyObject* value = nullptr;
};
Errors errors;

// Creates the class velmora.`name` with the given bases and adds it to the module. The module
// takes a reference of its own, so the one returned keeps the class alive for `errors` even if the
// module attribute is deleted.
PyObject* newError(py::module_& module, const char* name, py::tuple bases, const char* doc)
{
    const std::string qualified = std::string("velmora.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    // Python has already set its error here; error_already_set carries it out to the importer.
    if (!type)
        throw py::error_already_set();
    module.add_object(name, py::handle(type));
    return type;
}

// A (channels, frames) float32 array for interleaved frames, and where
// they go in it.
struct Planar {
    py::array_t<float> array;
    // Borrowed, so the vector must outlive fill().
    const std::vector<float>* interleaved;
};

Planar planar(const std::vector<float>& interleaved, int channels, std::int64_t frames)
{
    // The array's memory is uninitialised until fill() writes it.
    return {py::array_t<float>({static_cast<py::ssize_t>(channels), static_cast<py::ssize_t>(frames)}), &interleaved};
}

// Without the GIL: the arrays are this call's alone until it returns them.
void fill(std::vector<Planar>& arrays, int channels, std::int64_t frames)
{
    // The row pointers are fetched while the GIL is still held, since the loop below must not
    // touch Python objects.
    std::vector<float*> rows;
    for (auto& planar : arrays)
        rows.push_back(planar.array.mutable_data());
    py::gil_scoped_release released;
    for (std::size_t a = 0; a < arrays.size(); ++a) {
        const float* in = arrays[a].interleaved->data();
        for (int c = 0; c < channels; ++c) {
            // Channel c starts at c * frames. With 2 channels and 3 frames, in[1] (frame 0,
            // channel 1) lands at position 3, so L0 R0 L1 R1 L2 R2 becomes L0 L1 L2 R0 R1 R2.
            float* out = rows[a] + static_cast<std::size_t>(c) * static_cast<std::size_t>(frames);
            for (std::int64_t f = 0; f < frames; ++f)
                out[f] = in[static_cast<std::size_t>(f * channels + c)];
        }
    }
}

py::object optionalFigure(const std::optional<double>& figure)
{
    // Both branches are cast to py::object to give the conditional one type. A figure of 0.0 stays
    // a float, distinct from None.
    return figure ? py::object(py::float_(*figure)) : py::object(py::none());
}

// Copies the Python arguments into a request, renders without the GIL, then builds the result with
// the GIL held again. A failure leaves as a C++ exception for the translator registered below.
py::dict render(std::optional<std::filesystem::path> source, std::optional<py::bytes> data, const std::string& name,
                const std::vector<std::string>& arguments)
{
    velmora::python::ArrayRequest request;
    request.arguments = arguments;
    if (source)
        request.source = *source;
    if (data) {
        const std::string_view bytes = *data;
        // The bytes are copied, so the render reads no Python memory while the GIL is released.
        request.sourceBytes.emplace(bytes.begin(), bytes.end());
    }
    request.sourceName = name;

    velmora::python::ArrayRender rendered;
    {
        // The inner scope takes the GIL back at its end, also when the render throws, before any
        // Python object is created.
        py::gil_scoped_release released;
        rendered = velmora::python::renderToArrays(request);
    }

    // Index 0 is the mix and stem i sits at i + 1, which the dictionary loop below relies on. The
    // entries point into `rendered`, which must not change before fill() is done.
    std::vector<Planar> arrays{planar(rendered.samples, rendered.channels, rendered.frames)};
    for (const auto& stem : rendered.stems)
        arrays.push_back(planar(stem.samples, rendered.channels, rendered.frames));
    fill(arrays, rendered.channels, rendered.frames);
    py::dict stems;
    for (std::size_t i = 0; i < rendered.stems.size(); ++i)
        stems[py::str(rendered.stems[i].name)] = arrays[i + 1].array;
    py::list songs;
    for (const auto& song : rendered.songs)
        songs.append(py::make_tuple(song.title, song.copyright));
    py::list warnings;
    for (const auto& warning : rendered.report.warnings)
        warnings.append(
            py::make_tuple(warning.kind, warning.text, warning.file.string(),
                           warning.offset ? py::object(py::int_(*warning.offset)) : py::object(py::none())));
    py::dict out;
    out["audio"] = arrays.front().array;
    out["rate"] = rendered.rate;
    out["stems"] = stems;
    out["songs"] = songs;
    out["warnings"] = warnings;
    out["loudness"] = optionalFigure(rendered.report.integratedLufs);
    out["true_peak"] = optionalFigure(rendered.report.truePeakDbtp);
    out["gain"] = optionalFigure(rendered.report.gainDb);
    // Given as bytes, so the CSV reaches Python undecoded; None means no notes were asked for.
    out["notes"] = rendered.notesCsv ? py::object(py::bytes(*rendered.notesCsv)) : py::object(py::none());
    return out;
}

}

PYBIND11_MODULE(_velmora, module)
{
    module.doc() = "The compiled half of velmora: see velmora.render.";
    module.attr("__version__") = VELMORA_VERSION;

    // Must be created first, because the other three classes take it as a base.
    errors.error = newError(module, "Error", py::make_tuple(py::handle(PyExc_Exception)),
                            "A render that failed; the message is velmora-convert's.");
    errors.midi = newError(module, "MidiError", py::make_tuple(py::handle(errors.error)),
                           "A MIDI file that cannot be read or has nothing to play.");
    errors.soundFont = newError(module, "SoundFontError", py::make_tuple(py::handle(errors.error)),
                                "A SoundFont that cannot be read, or none found.");
    // Deriving from the built-in ValueError too lets a plain `except ValueError` catch it.
    errors.value =
        newError(module, "ValueError", py::make_tuple(py::handle(errors.error), py::handle(PyExc_ValueError)),
                 "A value velmora-convert refuses for one of its options.");

    // Only RenderFailure is caught; any other exception leaves the lambda again, and pybind11
    // passes it to the next translator.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const velmora::python::RenderFailure& failure) {
            // The base class is the default, and FailureKind::Other keeps it.
            PyObject* type = errors.error;
            switch (failure.kind) {
            case FailureKind::BadValue:
                type = errors.value;
                break;
            case FailureKind::Midi:
                type = errors.midi;
                break;
            case FailureKind::SoundFont:
                type = errors.soundFont;
                break;
            case FailureKind::Other:
                break;
            }
            PyErr_SetString(type, failure.what());
        }
    });

    // No argument has a default, so Python passes all four; `source` and `data` may each be None.
    module.def("render", &render, py::arg("source"), py::arg("data"), py::arg("name"), py::arg("arguments"),
               "Renders one MIDI file (a path, or its bytes called `name`) with velmora-convert's options "
               "`arguments`; returns a dict of the arrays and figures. Releases the GIL while it renders.");
}
