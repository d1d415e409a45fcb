#pragma once
// The catalogue queries that read a live structure, one per kind of object. The
// benchmark runs the same texts through isql-fb.
namespace kv::catalogue {

// Columns of tables (views excluded), in column order.
inline constexpr const char* kColumnsSql =
    "select r.RDB$RELATION_NAME, r.RDB$FIELD_NAME, r.RDB$FIELD_SOURCE, r.RDB$NULL_FLAG, f.RDB$NULL_FLAG, "
    "f.RDB$FIELD_LENGTH, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_SCALE "
    "from RDB$RELATION_FIELDS r join RDB$RELATIONS rel on rel.RDB$RELATION_NAME = r.RDB$RELATION_NAME "
    "left join RDB$FIELDS f on f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
    "where coalesce(rel.RDB$SYSTEM_FLAG, 0) = 0 and rel.RDB$VIEW_BLR is null "
    "order by r.RDB$RELATION_NAME, r.RDB$FIELD_POSITION";

// One row per key segment, with the referenced segment at the same position.
inline constexpr const char* kConstraintsSql =
    "select rc.RDB$RELATION_NAME, rc.RDB$CONSTRAINT_NAME, rc.RDB$CONSTRAINT_TYPE, s.RDB$FIELD_NAME, "
    "rc2.RDB$RELATION_NAME, s2.RDB$FIELD_NAME "
    "from RDB$RELATION_CONSTRAINTS rc join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME "
    "left join RDB$REF_CONSTRAINTS refc on refc.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME "
    "left join RDB$RELATION_CONSTRAINTS rc2 on rc2.RDB$CONSTRAINT_NAME = refc.RDB$CONST_NAME_UQ "
    "left join RDB$INDEX_SEGMENTS s2 on s2.RDB$INDEX_NAME = rc2.RDB$INDEX_NAME "
    "and s2.RDB$FIELD_POSITION = s.RDB$FIELD_POSITION "
    "where rc.RDB$CONSTRAINT_TYPE in ('PRIMARY KEY', 'FOREIGN KEY', 'UNIQUE') "
    "order by rc.RDB$RELATION_NAME, rc.RDB$CONSTRAINT_NAME, s.RDB$FIELD_POSITION";

// User sequences.
inline constexpr const char* kGeneratorsSql =
    "select RDB$GENERATOR_NAME from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0";

// User indexes with their segments in order.
inline constexpr const char* kIndicesSql =
    "select i.RDB$INDEX_NAME, i.RDB$RELATION_NAME, s.RDB$FIELD_NAME from RDB$INDICES i "
    "left join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
    "where coalesce(i.RDB$SYSTEM_FLAG, 0) = 0 "
    "order by i.RDB$RELATION_NAME, i.RDB$INDEX_NAME, s.RDB$FIELD_POSITION";

// Parameters of every procedure: (procedure, type) in parameter order.
inline constexpr const char* kProcedureParametersSql =
    "select pp.RDB$PROCEDURE_NAME, pp.RDB$PARAMETER_TYPE, pp.RDB$PARAMETER_NAME, f.RDB$FIELD_TYPE, "
    "f.RDB$FIELD_LENGTH, f.RDB$CHARACTER_LENGTH, ch.RDB$CHARACTER_SET_NAME, co.RDB$COLLATION_NAME "
    "from RDB$PROCEDURE_PARAMETERS pp left join RDB$FIELDS f on f.RDB$FIELD_NAME = pp.RDB$FIELD_SOURCE "
    "left join RDB$CHARACTER_SETS ch on ch.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
    "left join RDB$COLLATIONS co on co.RDB$COLLATION_ID = f.RDB$COLLATION_ID "
    "and co.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
    "where coalesce(pp.RDB$SYSTEM_FLAG, 0) = 0 "
    "order by pp.RDB$PROCEDURE_NAME, pp.RDB$PARAMETER_TYPE, pp.RDB$PARAMETER_NUMBER";

// Procedures with their sources (blobs).
inline constexpr const char* kProceduresSql =
    "select RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG, 0) = 0";

// Triggers with their sources (blobs).
inline constexpr const char* kTriggersSql =
    "select RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_INACTIVE, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, "
    "RDB$TRIGGER_SOURCE from RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG, 0) = 0";

inline constexpr const char* kAll[] = {kColumnsSql, kConstraintsSql, kGeneratorsSql, kIndicesSql,
                                       kProcedureParametersSql, kProceduresSql, kTriggersSql};

} // namespace kv::catalogue
