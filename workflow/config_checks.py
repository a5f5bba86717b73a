"""Checks of the workflow's configuration that the schema cannot make, run
before it: YAML reads some keys and values as something other than text
(null, ~ and an empty value as null; yes, no, on, off as booleans; numbers),
JSON Schema takes 4.0 for the integer 4, and a results folder must stay
apart from every study's inputs. Each problem names the key it is about."""

import os
import shlex

# Keys whose values are whole numbers, at the top and in a study.
WHOLE_NUMBER_KEYS = ("shards", "shard_threads", "seed", "permutations")
# Options of gsengine prepare whose values are the study's input files.
PREPARE_INPUT_OPTIONS = ("--expression", "--samples", "--gene-sets", "--covariates", "--ranked")


def _where(path):
    return "".join(f"[{p!r}]" for p in path) or "the configuration"


def _keys_not_text(node, path, problems):
    if isinstance(node, dict):
        for key, value in node.items():
            if key is None:
                problems.append(f"{_where(path)}: a key that YAML reads as null (null, Null, NULL or ~); "
                                f"a name must be text: quote it, as 'null'")
            elif isinstance(key, bool):
                problems.append(f"{_where(path)}: a key that YAML reads as the boolean {str(key).lower()} "
                                f"(yes, no, on, off, true, false); a name must be text: quote it, as '{key}'")
            elif not isinstance(key, str):
                problems.append(f"{_where(path)}: the key {key!r} is read as a number; a name must be text: "
                                f"quote it, as '{key}'")
            if value is None:
                problems.append(f"{_where(path + [key])}: no value (YAML reads `{key}:` with nothing after it, "
                                f"null and ~ as null); give a value or leave the key out")
            _keys_not_text(value, path + [key], problems)
    elif isinstance(node, list):
        for k, value in enumerate(node):
            _keys_not_text(value, path + [k], problems)


def _whole_numbers(node, path, problems):
    for key in WHOLE_NUMBER_KEYS:
        value = node.get(key)
        if isinstance(value, float):
            shown = int(value) if value.is_integer() else value
            problems.append(f"{_where(path + [key])}: {value!r} is not a whole number as written; "
                            f"write whole numbers without a decimal point ({key}: {shown})")


def _inside(path, folder):
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def _prepare_inputs(options):
    words = shlex.split(options) if isinstance(options, str) else list(options)
    files = []
    for k, word in enumerate(words):
        name, _, value = word.partition("=")
        if name in PREPARE_INPUT_OPTIONS:
            value = value or (words[k + 1] if k + 1 < len(words) else "")
            files.extend(v for v in value.split(",") if v and not v.startswith("-"))
    return files


def _results_apart(config, problems):
    results = config.get("results", "results")
    if not isinstance(results, str) or not isinstance(config.get("studies"), dict):
        return
    for name, study in config["studies"].items():
        if not isinstance(study, dict):
            continue
        folder = study.get("folder")
        if isinstance(folder, str):
            if _inside(results, folder):
                problems.append(f"['results']: {results} lies inside the folder of study {name} ({folder}); "
                                f"results go to a folder of their own, apart from every study's inputs")
            elif _inside(folder, results):
                problems.append(f"['results']: {results} holds the folder of study {name} ({folder}); "
                                f"results go to a folder of their own, apart from every study's inputs")
        options = study.get("prepare")
        if isinstance(options, (str, list)):
            for path in _prepare_inputs(options):
                if _inside(path, results):
                    problems.append(f"['results']: {results} holds {path}, an input of study {name}; "
                                    f"results go to a folder of their own, apart from every study's inputs")


def problems_of(config):
    """Every problem found, each naming its key; empty when there is none."""
    problems = []
    _keys_not_text(config, [], problems)
    if problems:
        return problems
    _whole_numbers(config, [], problems)
    studies = config.get("studies")
    if isinstance(studies, dict):
        for name, study in studies.items():
            if isinstance(study, dict):
                _whole_numbers(study, ["studies", name], problems)
    _results_apart(config, problems)
    return problems
